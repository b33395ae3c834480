// Records of changes on disk as the watcher reports them and the catalogue
// applies them, and what an application bundle shows of itself.

export type ChangeType = 'deleted' | 'dir_created' | 'modified';

/** One changed path, as the catalogue takes it back. */
export interface ReportedChange {
  path: string;
  changeType: ChangeType;
}

/** "file-changes": `folderId` is the id of the watched source. */
export interface FileChanges {
  folderId: number;
  changes: Array<ReportedChange & { folderId?: number }>;
}

export interface BatchSyncResult {
  created: number;
  modified: number;
  deleted: number;
  errors: number;
}

export interface BundleInfo {
  displayName: string;
  iconUrl: string;
}
