// What an application bundle shows of itself.

export interface BundleInfo {
  displayName: string;
  iconUrl: string;
}
