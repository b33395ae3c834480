import { describe, expect, it } from 'vitest';

import type { FolderContents } from '$lib/bridge';
import { FolderListing, type FolderRequest } from '$lib/views/folder/folderListing.svelte';

import { bridge } from '../../test/fakeBridge';
import { Deferred, flush, rowsFrom } from '../../test/listingFixtures';
import { FIRST_SCREEN_FILES } from './firstScreen';

const request = (): FolderRequest => ({
  sourceId: 1,
  folderPath: '/data/s1',
  sortBy: 'name',
  sortDir: 'asc',
  showHidden: false,
  filters: { sourceIds: [], typeFilters: [] },
});

const folder = (files: number): FolderContents => ({ files: rowsFrom(0, files), subfolders: ['a', 'b'], bundles: [] });

/** Answers the listing as the native side does: the first files when asked for them. */
function answerListing(whole: FolderContents, gate?: Deferred<void>) {
  bridge.answer('get_folder_contents', async (args) => {
    if (args.firstFiles === undefined) {
      await gate?.promise;
      return whole;
    }
    return { ...whole, files: whole.files.slice(0, args.firstFiles as number) };
  });
}

const listingCalls = () =>
  bridge.calls.filter((c) => c.command === 'get_folder_contents').map((c) => c.args.firstFiles);

describe('a folder reaches the screen first screen first', () => {
  it('reads a folder smaller than a screen once, and a larger one first in part and then whole', async () => {
    for (const size of [0, FIRST_SCREEN_FILES - 1]) {
      bridge.reset();
      answerListing(folder(size));
      const listing = new FolderListing('left');
      await listing.loadFolder(request(), false, 'without-sizes');
      expect(listingCalls(), `size ${size}`).toEqual([FIRST_SCREEN_FILES]);
      expect(listing.contents).toEqual(folder(size));
      expect(listing.partial).toBe(false);
    }
    for (const size of [FIRST_SCREEN_FILES, 10000]) {
      bridge.reset();
      const gate = new Deferred<void>();
      answerListing(folder(size), gate);
      const listing = new FolderListing('left');
      const loaded = listing.loadFolder(request(), false, 'without-sizes');
      await flush();
      // The first screen is shown, and the whole listing asked for only once it is painted.
      expect(listingCalls()).toEqual([FIRST_SCREEN_FILES]);
      expect(listing.contents?.files).toHaveLength(FIRST_SCREEN_FILES);
      expect(listing.contents?.subfolders).toEqual(['a', 'b']);
      expect(listing.partial).toBe(true);
      expect(listing.loading).toBe(true);
      gate.resolve();
      await loaded;
      expect(listingCalls(), `size ${size}`).toEqual([FIRST_SCREEN_FILES, undefined]);
      expect(listing.contents?.files).toHaveLength(size);
      expect(listing.partial).toBe(false);
      expect(listing.loading).toBe(false);
    }
  });

  it("sends the first screen's read in the caller's turn, and shows only the newest of two asked for in one turn", async () => {
    answerListing(folder(1000));
    const listing = new FolderListing('left');
    const left = listing.loadFolder({ ...request(), folderPath: '/data/old' }, false, 'without-sizes');
    expect(listingCalls()).toEqual([FIRST_SCREEN_FILES]);
    bridge.answer('get_folder_contents', (args) => (args.folderPath === '/data/s1' ? folder(3) : folder(1000)));
    await Promise.all([left, listing.loadFolder(request(), false, 'without-sizes')]);
    expect(listingCalls()).toEqual([FIRST_SCREEN_FILES, FIRST_SCREEN_FILES]);
    expect(listing.contents).toEqual(folder(3));
  });

  it('drops the whole listing of a folder the pane has left', async () => {
    const gate = new Deferred<void>();
    answerListing(folder(1000), gate);
    const listing = new FolderListing('left');
    const first = listing.loadFolder(request(), false, 'without-sizes');
    await flush();
    listing.clear();
    gate.resolve();
    await first;
    expect(listing.contents).toBeNull();
    expect(listing.partial).toBe(false);
  });
});
