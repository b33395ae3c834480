// Opening a file from its row: the system's application opens it (an
// archive member is extracted and a remote file fetched first, natively);
// a failure is a toast and a short text for the row.

import { failureText, invoke, type OpenFileOutcome } from '$lib/bridge';
import { openOutcomeText } from '$lib/page/fileAccess';
import { toasts } from '$lib/state/toasts.svelte';
import type { DisplayFile } from '$lib/views/displayItem';

/** The short text a row shows for an outcome; null when the file opened. */
export function rowOpenText(outcome: OpenFileOutcome): string | null {
  switch (outcome.type) {
    case 'Success':
      return null;
    case 'FileNotFound':
      return 'File not found';
    case 'NoHandler':
      return 'No application to open this file';
    case 'ArchiveNotFound':
      return 'Archive not found';
    case 'ExtractionFailed':
      return 'Failed to extract file';
    case 'Error':
      return outcome.message;
  }
}

export async function openFromRow(
  file: Pick<DisplayFile, 'path' | 'archiveId' | 'archivePath' | 'remoteId'>,
): Promise<string | null> {
  try {
    const outcome = await invoke('open_file', {
      path: file.path,
      archiveId: file.archiveId,
      archivePath: file.archivePath,
      remoteId: file.remoteId,
    });
    const toast = openOutcomeText(outcome);
    if (toast) toasts.error(toast);
    return rowOpenText(outcome);
  } catch (failure) {
    const text = failureText(failure);
    toasts.error(text);
    return text;
  }
}
