// Predicates over the shared source record.

export interface SourceKind {
  type: string;
  provider?: string | null;
}

export const isLocalSource = (s: SourceKind): boolean => s.type === 'local';
export const isCloudSource = (s: SourceKind): boolean => s.type === 'cloud';
export const isNetworkSource = (s: SourceKind): boolean => s.type === 'network';
export const isDropboxSource = (s: SourceKind): boolean => s.type === 'cloud' && s.provider === 'dropbox';
export const isOneDriveSource = (s: SourceKind): boolean => s.type === 'cloud' && s.provider === 'onedrive';
