// Folder copies are made under their final names, so one an earlier run did
// not finish left an incomplete folder that looks whole: said once at start.

import { invoke } from '$lib/bridge';
import { lastSegment, parentOf } from '$lib/operations/paths';
import { toasts } from '$lib/state/toasts.svelte';

export function unfinishedCopyText(copy: { from: string; to: string }): string {
  const into = parentOf(copy.to) || '/';
  return `The copy of '${lastSegment(copy.from)}' into '${into}' did not finish: the folder there is incomplete`;
}

export async function tellUnfinishedFolderCopies(): Promise<void> {
  try {
    for (const copy of await invoke('take_unfinished_folder_copies')) toasts.error(unfinishedCopyText(copy));
  } catch (failure) {
    console.error('Failed to read the unfinished folder copies:', failure);
  }
}
