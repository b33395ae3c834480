import { describe, expect, it } from 'vitest';

import type { PathSegment } from '$lib/state/navigationTypes';

import { savedColumns } from './savedColumns';

const folder = (path: string): PathSegment => ({ type: 'folder', name: path.split('/').at(-1)!, path });
const tab = (columnPath: string[], navigationPath: PathSegment[] = []) => ({
  columnPath,
  columnSelections: columnPath.map(() => 0),
  columnFocusIndex: 1,
  navigationPath,
});

describe('the columns a column view opens with', () => {
  it.each([
    { what: 'nothing saved, at the root', tab: tab([]), columns: null },
    { what: 'its own columns, at the root', tab: tab(['/r', '/r/a']), columns: ['/r', '/r/a'] },
    {
      what: 'the folders of the path it is in',
      tab: tab([], [folder('/r/a'), folder('/r/a/b')]),
      columns: ['/r', '/r/a', '/r/a/b'],
    },
    {
      what: 'its own columns when they pass the folder it is in',
      tab: tab(['/r', '/r/a', '/r/a/b'], [folder('/r/a')]),
      columns: ['/r', '/r/a', '/r/a/b'],
    },
    {
      what: 'the path it is in over columns left elsewhere',
      tab: tab(['/r', '/r/x'], [folder('/r/a')]),
      columns: ['/r', '/r/a'],
    },
    { what: 'no columns of another root', tab: tab(['/other', '/other/a']), columns: null },
    {
      what: 'no columns for a path inside an archive',
      tab: tab(
        [],
        [folder('/r/a'), { type: 'archive', name: 'z.zip', path: '/r/a/z.zip', archiveId: 3, internalPath: '' }],
      ),
      columns: null,
    },
  ])('$what', ({ tab, columns }) => {
    expect(savedColumns(tab, '/r')?.columnPath ?? null).toEqual(columns);
  });

  it('focuses the folder it is in, with nothing selected there', () => {
    expect(savedColumns(tab([], [folder('/r/a')]), '/r')).toEqual({
      columnPath: ['/r', '/r/a'],
      columnSelections: [],
      columnFocusIndex: 1,
    });
  });
});
