// The shared source record, tagged by `type` with the native keys, and the
// predicates that tell its kinds apart.

/** 'unavailable': a local folder whose volume is not connected; its files, tags and labels are kept. */
export type SyncStatus = 'idle' | 'syncing' | 'error' | 'auth_required' | 'disconnected' | 'removing' | 'unavailable';
export type CloudProvider = 'dropbox' | 'onedrive';

interface SourceCommon {
  id: number;
  name: string;
  fileCount: number;
  lastSyncedAt: number | null;
  createdAt: number;
  ignorePatterns: string[];
  syncStatus: SyncStatus;
}

export interface LocalSource extends SourceCommon {
  type: 'local';
  path: string;
  lastIndexDurationMs: number | null;
}

export interface CloudSource extends SourceCommon {
  type: 'cloud';
  provider: CloudProvider;
  accountId: string;
  email: string | null;
}

export interface NetworkSource extends SourceCommon {
  type: 'network';
  protocol: string;
  displayEndpoint: string;
}

export type Source = LocalSource | CloudSource | NetworkSource;

/** A source of a kind a newer version added: named, never acted on. */
export interface UnknownSource {
  id: number;
  name: string;
  /** The kind as stored. */
  type: string;
}

/** The least a predicate needs: the tag, and the provider of a cloud source. */
type Kind = Pick<Source, 'type'> & { provider?: string | null };

export const isLocalSource = <S extends Kind>(s: S): s is S & { type: 'local' } => s.type === 'local';
export const isCloudSource = <S extends Kind>(s: S): s is S & { type: 'cloud' } => s.type === 'cloud';
export const isNetworkSource = <S extends Kind>(s: S): s is S & { type: 'network' } => s.type === 'network';
export const isDropboxSource = <S extends Kind>(s: S): s is S & { type: 'cloud'; provider: 'dropbox' } =>
  s.type === 'cloud' && s.provider === 'dropbox';
export const isOneDriveSource = <S extends Kind>(s: S): s is S & { type: 'cloud'; provider: 'onedrive' } =>
  s.type === 'cloud' && s.provider === 'onedrive';

const PROTOCOL_KINDS: Readonly<Record<string, string>> = { webdav: 'WebDAV share', s3: 'S3 bucket' };

/** What kind of place a source is, in words: "WebDAV share", "Dropbox", "local folder". */
export function sourceKindName(source: Source): string {
  if (source.type === 'network') return PROTOCOL_KINDS[source.protocol] ?? 'network share';
  if (source.type === 'cloud') return source.provider === 'onedrive' ? 'OneDrive' : 'Dropbox';
  return 'local folder';
}

/** "indexing-progress" while a local source is indexed. */
export interface IndexingProgress {
  sourceId: number;
  filesDiscovered: number;
  filesTotal: number | null;
  isComplete: boolean;
  error: string | null;
  currentArchive: string | null;
}

export interface IndexingComplete {
  sourceId: number;
  fileCount: number;
  durationMs: number;
}

export interface SourceCounts {
  sourceId: number;
  fileCount: number;
}

/** The outcome of checking or adding a local folder, tagged by `type`. */
export type AddSourceResult =
  | { type: 'success'; source: Source }
  | { type: 'valid' }
  | { type: 'alreadyExists'; path: string; existing_source?: Source }
  | { type: 'pathOverlap'; new_path: string; existing_source: Source; overlap_type: 'parent' | 'child' }
  | { type: 'permissionDenied'; path: string }
  | { type: 'notADirectory'; path: string }
  | { type: 'systemRootBlocked'; path: string }
  | { type: 'error'; message: string };

/** What a watched path is when the watch looks at it. */
export type FileChangeType = 'modified' | 'dir_created' | 'deleted';

/** One change of "file-changes"; folderId is the source id. */
export interface FileChange {
  folderId: number;
  changeType: FileChangeType;
  path: string;
}

/** "file-changes": what a local source's folder watch saw in one delivery. */
export interface FileChangeBatch {
  folderId: number;
  changes: FileChange[];
}

/** One change handed back to the catalogue ("created" is read as "modified"). */
export interface FileChangeInput {
  path: string;
  changeType: FileChangeType | 'created';
}

/** The answer of "batch_sync_file_changes". */
export interface BatchSyncResult {
  created: number;
  modified: number;
  deleted: number;
  errors: number;
}
