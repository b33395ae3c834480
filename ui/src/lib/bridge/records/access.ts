// Records of opening files and of synchronising the sources.

/** How opening a file ended (tagged by `type`, keys as the native side writes them). */
export type OpenFileOutcome =
  | { type: 'Success' }
  | { type: 'FileNotFound'; path: string }
  | { type: 'NoHandler'; path: string }
  | { type: 'ArchiveNotFound'; archive_path: string }
  | { type: 'ExtractionFailed'; archive_path: string; error: string }
  | { type: 'Error'; message: string };

/** What "startup_sync" reports; the interface only logs it. */
export interface StartupSyncResult {
  sourcesSynced: number;
  sourcesFailed: number;
  sourcesSkipped: number;
  durationMs: number;
}
