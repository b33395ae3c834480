// Payloads of the catalogue's background jobs: deferred migrations and the
// jobs that give disk space back.

export interface MigrationStart {
  phase: string;
  estimatedRows: number;
}

export interface MigrationProgress {
  phase: string;
  elapsedMs: number;
  estimatedRows: number;
  processedRows: number | null;
}

export interface MigrationComplete {
  phase: string;
  elapsedMs: number;
}

export interface MigrationError {
  phase: string;
  error: string;
}

export type ReclaimSkipReason = 'not_worthwhile' | 'insufficient_disk' | 'live_data_too_large' | 'error';

export interface CompactionResult {
  bytesReclaimed: number | null;
  skipReason: ReclaimSkipReason | null;
  neededBytes: number | null;
  availableBytes: number | null;
}

export interface SourceRemovalResult extends CompactionResult {
  sourceId: number;
  filesDeleted: number;
}
