import { afterEach, describe, expect, it } from 'vitest';

import { registerViewHandle, type FileViewHandle } from '$lib/page/viewHandles';
import { crossSourceStore } from '$lib/state/conflicts.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { PathSegment } from '$lib/state/navigationTypes';
import { toDisplayFile } from '$lib/views/displayItem';
import { bridge } from '../../test/fakeBridge';
import { indexedFile, localSource } from '../../test/listingFixtures';
import { networkSource } from '../../test/sourceFixtures';

import { transferToOtherPane } from './otherPane';

const library = localSource(1, 1, '/data/Library');
const share = networkSource(8, 'Team share');
const notes = toDisplayFile(indexedFile(5, 'notes.txt', { path: '/data/Library/notes.txt', sourceId: 1 }));

let unregister = () => {};
afterEach(() => {
  unregister();
  crossSourceStore.cancel();
  sources.current = [];
  paneStore.reset();
  tabStore.clearAll();
});

/** The left pane shows the library with notes.txt selected; the right one the given place. */
function splitOnto(sourceId: number, navigationPath: PathSegment[]) {
  sources.current = [library, share];
  const left = tabStore.createTab({ location: { type: 'source', sourceId: 1 }, paneId: 'left' });
  const right = tabStore.createTab({ location: { type: 'source', sourceId }, paneId: 'right', makeActive: false });
  tabStore.updateTabState(right, { navigationPath, viewMode: 'folder' });
  paneStore.enterSplitMode(left, right);
  const handle = { getSelectedFiles: () => [notes], hasArchiveContent: () => false } as unknown as FileViewHandle;
  unregister = registerViewHandle('left', handle);
}

describe('copying to the other pane', () => {
  it.each<[string, number, PathSegment[], object]>([
    [
      'a share folder the other pane is in',
      8,
      [{ type: 'folder', name: 'inbox', path: '/cloud-source/8/inbox' }],
      { type: 'network', sourceId: 8, folderPath: '/cloud-source/8/inbox' },
    ],
    [
      'a local folder the other pane is in',
      1,
      [{ type: 'folder', name: 'sub', path: '/data/Library/sub' }],
      { type: 'local', path: '/data/Library/sub' },
    ],
    ['the root the other pane shows', 1, [], { type: 'local', path: '/data/Library' }],
  ])('goes into %s', async (_what, sourceId, navigationPath, destination) => {
    splitOnto(sourceId, navigationPath);
    bridge.answer('copy_files_to', { type: 'success', filesProcessed: 1, newFileIds: [] });
    await transferToOtherPane('copy');
    expect(bridge.calls.find((c) => c.command === 'copy_files_to')?.args).toMatchObject({ fileIds: [5], destination });
  });
});
