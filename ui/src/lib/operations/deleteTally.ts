// What a deletion did, counted by kind, and the one toast that reports it.

import type { OperationResult } from '$lib/bridge';

import { counted } from './counts';
import { deletedSummary, type DeletionFate } from './deletionFate';

export interface DeleteTally {
  foldersDeleted: number;
  filesDeleted: number;
  foldersFailed: number;
  filesFailed: number;
  failed: Array<{ path: string; error: string }>;
  errors: string[];
}

export type ItemKind = 'files' | 'folders';

export const emptyTally = (): DeleteTally => ({
  foldersDeleted: 0,
  filesDeleted: 0,
  foldersFailed: 0,
  filesFailed: 0,
  failed: [],
  errors: [],
});

function add(tally: DeleteTally, kind: ItemKind, deleted: number, failed: number): void {
  if (kind === 'files') {
    tally.filesDeleted += deleted;
    tally.filesFailed += failed;
  } else {
    tally.foldersDeleted += deleted;
    tally.foldersFailed += failed;
  }
}

/** Adds one delete command's reply for `sent` items of a kind. */
export function addReply(tally: DeleteTally, kind: ItemKind, sent: number, reply: OperationResult): void {
  switch (reply.type) {
    case 'success':
      return add(tally, kind, reply.filesProcessed, 0);
    case 'partial_success':
      add(tally, kind, reply.filesProcessed, reply.failed.length);
      tally.failed.push(...reply.failed);
      return;
    case 'error':
      return addFailure(tally, kind, sent, reply.message);
    case 'conflicts':
      return addFailure(tally, kind, sent, 'Unexpected conflict response from delete');
  }
}

export function addFailure(tally: DeleteTally, kind: ItemKind, count: number, text: string): void {
  add(tally, kind, 0, count);
  tally.errors.push(text);
}

export const addDeleted = (tally: DeleteTally, kind: ItemKind, count: number) => add(tally, kind, count, 0);

function countsText(folders: number, files: number): string {
  const parts: string[] = [];
  if (folders > 0) parts.push(counted(folders, 'folder'));
  if (files > 0) parts.push(counted(files, 'file'));
  return parts.join(' and ');
}

/** The distinct failure texts in first-seen order: at most two, then "and {k} more". */
function reasons(tally: DeleteTally): string {
  const distinct = [...new Set(tally.failed.map((f) => f.error).filter(Boolean))];
  if (distinct.length === 0) return '';
  const shown = distinct.slice(0, 2).join('; ');
  return distinct.length > 2 ? ` ${shown}; and ${distinct.length - 2} more` : ` ${shown}`;
}

export interface DeleteToast {
  type: 'success' | 'info' | 'error';
  message: string;
}

/** The toast of a finished deletion, given how many folders were asked for and where the items went. */
export function deleteToast(tally: DeleteTally, foldersAsked: number, fate: DeletionFate): DeleteToast {
  const deleted = tally.foldersDeleted + tally.filesDeleted;
  const failedCounts = countsText(tally.foldersFailed, tally.filesFailed);
  if (deleted === 0) {
    const message = tally.errors[0] ?? tally.failed[0]?.error ?? `Failed to delete ${failedCounts}`;
    return { type: 'error', message };
  }
  const oneFolder = tally.foldersDeleted === 1 && tally.filesDeleted === 0 && foldersAsked === 1;
  const summary = deletedSummary(oneFolder ? 'one folder' : countsText(tally.foldersDeleted, tally.filesDeleted), fate);
  if (tally.foldersFailed + tally.filesFailed === 0) return { type: 'success', message: summary };
  return { type: 'info', message: `${summary}. ${failedCounts} failed.${reasons(tally)}` };
}
