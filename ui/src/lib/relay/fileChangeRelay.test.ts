import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { paneStore } from '$lib/state/panes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { bridge } from '../../test/fakeBridge';
import { startFileChangeRelay, stopFileChangeRelay } from './fileChangeRelay';

const refresh = vi.hoisted(() => vi.fn());
vi.mock('$lib/state/listingRefresh.svelte', () => ({ refreshPane: refresh }));

const batch = (folderId: number, path: string) => ({
  folderId,
  changes: [{ folderId, changeType: 'modified' as const, path }],
});

let leftTab = '';

beforeEach(async () => {
  vi.useFakeTimers();
  refresh.mockClear();
  tabStore.clearAll();
  paneStore.reset();
  leftTab = tabStore.createTab({ location: { type: 'source', sourceId: 3 } });
  await startFileChangeRelay();
});

/** Split view: the left pane shows source 3, the right one source 8, the left pane active. */
function splitWithSourceEightOnTheRight(): void {
  tabStore.assignAllTabsToPane('left');
  const right = tabStore.createTab({ location: { type: 'source', sourceId: 8 }, paneId: 'right', makeActive: false });
  paneStore.enterSplitMode(leftTab, right);
}

afterEach(() => {
  stopFileChangeRelay();
  vi.useRealTimers();
});

describe('the file-change relay', () => {
  it('hands every batch back, and refreshes once 500 ms after the first', async () => {
    bridge.answer('batch_sync_file_changes', { created: 0, modified: 1, deleted: 0, errors: 0 });
    for (const name of ['a', 'b', 'c']) {
      bridge.emit('file-changes', batch(3, `/s/${name}`));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(bridge.calls.map((c) => c.args)).toEqual(
      ['a', 'b', 'c'].map((n) => ({ sourceId: 3, changes: [{ path: `/s/${n}`, changeType: 'modified' }] })),
    );
    expect(refresh).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(refresh).toHaveBeenCalledExactlyOnceWith('left', { preserveExpansion: true, source: 'file-watcher' });
  });

  it('updates the catalogue but leaves the pane for a source that is not shown', async () => {
    bridge.answer('batch_sync_file_changes', { created: 1, modified: 0, deleted: 0, errors: 0 });
    bridge.emit('file-changes', batch(8, '/other/x'));
    await vi.advanceTimersByTimeAsync(600);
    expect(bridge.commands()).toEqual(['batch_sync_file_changes']);
    expect(refresh).not.toHaveBeenCalled();
  });

  it('in split view refreshes each pane that shows a changed source, active or not', async () => {
    splitWithSourceEightOnTheRight();
    bridge.answer('batch_sync_file_changes', { created: 1, modified: 0, deleted: 0, errors: 0 });
    bridge.emit('file-changes', batch(8, '/other/x'));
    await vi.advanceTimersByTimeAsync(600);
    expect(refresh.mock.calls).toEqual([['right', { preserveExpansion: true, source: 'file-watcher' }]]);
    refresh.mockClear();
    bridge.emit('file-changes', batch(3, '/s/a'));
    bridge.emit('file-changes', batch(8, '/other/y'));
    await vi.advanceTimersByTimeAsync(600);
    expect(refresh.mock.calls.map(([pane]) => pane)).toEqual(['left', 'right']);
  });

  it('reads a pane again when the user makes it the active one', () => {
    splitWithSourceEightOnTheRight();
    paneStore.setActivePaneId('right');
    expect(refresh).toHaveBeenCalledExactlyOnceWith('right', { preserveExpansion: true, source: 'user-action' });
  });

  it('still refreshes after the catalogue refused a batch', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('batch_sync_file_changes', 'Failed to sync file changes: source 3 not found');
    bridge.emit('file-changes', batch(3, '/s/a'));
    await vi.advanceTimersByTimeAsync(500);
    expect(error).toHaveBeenCalledWith(
      'Failed to batch sync file changes:',
      'Failed to sync file changes: source 3 not found',
    );
    expect(refresh).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('subscribes once however often it is started, and lets go when stopped', async () => {
    await startFileChangeRelay();
    expect(bridge.listenerCount('file-changes')).toBe(1);
    stopFileChangeRelay();
    expect(bridge.listenerCount('file-changes')).toBe(0);
    splitWithSourceEightOnTheRight();
    paneStore.setActivePaneId('right');
    expect(refresh).not.toHaveBeenCalled();
  });
});
