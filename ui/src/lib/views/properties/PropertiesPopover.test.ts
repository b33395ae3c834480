import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';

import type { FolderItem } from '$lib/views/displayItem';

import { bridge } from '../../../test/fakeBridge';

import PropertiesPopover from './PropertiesPopover.svelte';

const folder = (extra: Partial<FolderItem>): FolderItem => ({
  type: 'folder',
  path: '/x',
  name: 'x',
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId: null,
  ...extra,
});

afterEach(() => cleanup());

describe('the properties of a folder whose size the view does not know', () => {
  it.each([
    {
      what: "a drive's root row",
      item: folder({ path: '/cloud-source/3', name: 'Drive', sourceId: 3, cloudFolderId: 'root' }),
      asked: '/cloud-source/3',
    },
    {
      what: 'a folder of a drive',
      item: folder({ path: '/Photos', name: 'Photos', cloudFolderId: '/Photos' }),
      asked: '/Photos',
    },
    {
      what: 'a folder of a share',
      item: folder({ path: '/cloud-source/3/inbox', name: 'inbox' }),
      asked: '/cloud-source/3/inbox',
    },
  ])('asks for $what by the path the listing reads', async ({ item, asked }) => {
    bridge.answer('get_folder_sizes', ({ folderPaths }) => ({
      [(folderPaths as string[])[0]]: { totalSize: 2048, fileCount: 7 },
    }));
    render(PropertiesPopover, {
      request: { paneId: 'left', item, x: 0, y: 0, place: 'list', sourceId: 3, knownSize: null },
    });
    expect(await screen.findByText('7')).toBeTruthy();
    expect(bridge.calls.filter((c) => c.command === 'get_folder_sizes').map((c) => c.args.folderPaths)).toEqual([
      [asked],
    ]);
  });
});
