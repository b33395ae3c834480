// Running a batch rename from the dialog, and its undo: from the toast, and
// after the toast has gone from the Edit menu's Undo and the palette, for
// as long as the native side keeps the last rename's record.

import { failureText, invoke, type BatchRenameResult } from '$lib/bridge';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { Value } from '$lib/state/value.svelte';

import { counted } from '$lib/operations/counts';

export interface RenameEntry {
  fileId: number;
  newName: string;
}

export interface BatchRenameHooks {
  clearSelection(): void;
  refresh(): void;
}

/** The last batch rename that can still be undone. */
export const undoableRename = new Value<{ undoId: string; hooks: BatchRenameHooks } | null>(null);

/** Undoes the last batch rename; answers whether there was one to undo. */
export function undoLastBatchRename(): boolean {
  const last = undoableRename.current;
  if (!last) return false;
  void undo(last.undoId, last.hooks);
  return true;
}

async function undo(undoId: string, hooks: BatchRenameHooks): Promise<void> {
  // Once tried, the record is gone (or was never there): no second offer.
  if (undoableRename.current?.undoId === undoId) undoableRename.current = null;
  try {
    const reply = await invokeFileOperation(() => invoke('undo_batch_rename', { undoId }), {
      key: `undo_batch_rename:${undoId}`,
    });
    if (reply.type === 'error') return toasts.error(`Undo failed: ${reply.message}`);
    toasts.success(`Undid batch rename (${counted(reply.filesProcessed, 'file')})`);
    hooks.refresh();
  } catch (failure) {
    toasts.error(`Undo failed: ${failureText(failure)}`);
  }
}

function report(reply: Exclude<BatchRenameResult, { type: 'error' }>, hooks: BatchRenameHooks): void {
  undoableRename.current = reply.undoId ? { undoId: reply.undoId, hooks } : null;
  const action = reply.undoId ? { label: 'Undo', callback: () => void undo(reply.undoId!, hooks) } : undefined;
  if (reply.type === 'success') toasts.show(`Renamed ${counted(reply.filesProcessed, 'file')}`, 'success', { action });
  else
    toasts.show(`Renamed ${reply.filesProcessed} files, ${reply.failed.length} failed`, 'error', {
      duration: 10000,
      action,
    });
}

export async function runBatchRename(renames: RenameEntry[], hooks: BatchRenameHooks): Promise<void> {
  if (renames.length === 0) return;
  const key = `batch_rename:${renames.map((r) => `${r.fileId}>${r.newName}`).join(',')}`;
  try {
    const reply = await invokeFileOperation(() => invoke('batch_rename', { renames }), { key });
    if (reply.type === 'error') return toasts.error(reply.message);
    report(reply, hooks);
    hooks.clearSelection();
    hooks.refresh();
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}
