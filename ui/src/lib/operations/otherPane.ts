// Copy or move the selected files of the active pane into the folder the
// other pane shows (F5, F6).

import { failureText } from '$lib/bridge';
import { reloadPane } from './paneReload';
import { activeViewHandle } from '$lib/page/viewHandles';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { findSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { TabState } from '$lib/state/tabTypes';
import { toasts } from '$lib/state/toasts.svelte';

import { confirmMoveBetweenSources } from './crossSource';
import { transferFiles, transferredText } from './fileTransfer';
import type { TransferMode } from './folderTransfer';
import { fileItemOf } from './items';
import { selectNewFiles } from './newFiles';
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
  const files = handle?.getSelectedFiles() ?? [];
  if (files.length === 0) return toasts.info(mode === 'copy' ? 'Select files to copy' : 'Select files to move');
  if (handle?.hasArchiveContent() || files.some((f) => f.archiveId !== null))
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
  try {
    if (
      mode === 'move' &&
      !(await confirmMoveBetweenSources({ files: files.map(fileItemOf), folders: [] }, destination))
    )
      return;
    const reply = await transferFiles({
      fileIds: files.map((f) => f.id),
      destination,
      mode,
      crossSourceConfirmed: true,
    });
    if (!reply) return;
    if (reply.type === 'error' || reply.type === 'conflicts')
      return toasts.error(reply.type === 'error' ? reply.message : 'Conflicts remain');
    const text = transferredText(mode, reply.filesProcessed);
    if (reply.type === 'success') {
      if (reply.filesProcessed > 0) toasts.success(text);
    } else toasts.info(`${text}, some failed`);
    selectNewFiles(other.tabId, reply.newFileIds);
    refreshActivePane({ source: 'user-action' });
    reloadPane(paneStore.inactivePaneId, other.tabId);
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}
