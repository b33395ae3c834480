// Copy or move the selected files and folders of the active pane into the
// folder the other pane shows (F5, F6).

import { failureText } from '$lib/bridge';
import { reloadPane } from './paneReload';
import { activeViewHandle } from '$lib/page/viewHandles';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { findSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { TabState } from '$lib/state/tabTypes';
import { toasts } from '$lib/state/toasts.svelte';

import { filesAndFolders } from './counts';
import { confirmMoveBetweenSources } from './crossSource';
import { transferFiles } from './fileTransfer';
import { transferFolders, type TransferMode } from './folderTransfer';
import { asTransferFolder } from './items';
import { selectNewFiles } from './newFiles';
import { selectedItemsOfActiveView } from './paste';
import { pasteDestination } from './pasteDestination';

function otherTab(): { tabId: string; sourceId: number; state: TabState } | string {
  const tabId = paneStore.getInactiveActiveTabId();
  if (!tabId) return 'Other pane has no active tab';
  const state = tabStore.getTabState(tabId);
  if (!state) return "Cannot find other pane's tab";
  if (state.location.type === 'scope') return 'Cannot paste into a Scope';
  return { tabId, sourceId: state.location.sourceId, state };
}

export async function transferToOtherPane(mode: TransferMode): Promise<void> {
  if (!paneStore.splitEnabled) return toasts.info('Split view required for this operation');
  const handle = activeViewHandle();
  const items = selectedItemsOfActiveView() ?? { files: [], folders: [] };
  const { files, folders } = items;
  if (files.length === 0 && folders.length === 0)
    return toasts.info(mode === 'copy' ? 'Select items to copy' : 'Select items to move');
  if (handle?.hasArchiveContent() || handle?.getSelectedFiles().some((f) => f.archiveId !== null))
    return toasts.error(mode === 'copy' ? 'Cannot copy files from archives' : 'Cannot move files from archives');
  const other = otherTab();
  if (typeof other === 'string') return toasts.error(other);
  const source = findSource(other.sourceId);
  if (!source) return toasts.error('Destination source not found');
  // The folder the other pane shows, as a paste there would use it.
  const destination = pasteDestination(
    { source, viewMode: other.state.viewMode, navigationPath: other.state.navigationPath },
    null,
  );
  if (typeof destination === 'string') return toasts.error(destination);
  let copiedFiles = 0;
  let copiedFolders = 0;
  let failed = false;
  const newFileIds: number[] = [];
  try {
    if (mode === 'move' && !(await confirmMoveBetweenSources(items, destination))) return;
    if (files.length > 0) {
      const reply = await transferFiles({
        fileIds: files.map((f) => f.id),
        destination,
        mode,
        crossSourceConfirmed: true,
      });
      if (!reply) failed = true;
      else if (reply.type === 'error' || reply.type === 'conflicts') {
        toasts.error(reply.type === 'error' ? reply.message : 'Conflicts remain');
        failed = true;
      } else {
        copiedFiles = reply.filesProcessed;
        newFileIds.push(...reply.newFileIds);
        if (reply.type === 'partial_success') failed = true;
      }
    }
    if (folders.length > 0) {
      const outcome = await transferFolders(folders.map(asTransferFolder), destination, mode);
      copiedFolders = outcome.processed;
      for (const error of outcome.errors)
        toasts.error(`${mode === 'copy' ? 'Failed to copy folder' : 'Failed to move folder'} ${error}`);
      if (outcome.errors.length) failed = true;
    }
  } catch (failure) {
    toasts.error(failureText(failure));
    failed = true;
  }
  if (copiedFiles + copiedFolders > 0) {
    const text = `${mode === 'copy' ? 'Copied' : 'Moved'} ${filesAndFolders(copiedFiles, copiedFolders)}`;
    if (failed) toasts.info(`${text}, some failed`);
    else toasts.success(text);
  }
  selectNewFiles(other.tabId, newFileIds);
  refreshActivePane({ source: 'user-action' });
  reloadPane(paneStore.inactivePaneId, other.tabId);
}
