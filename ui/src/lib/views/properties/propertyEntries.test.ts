import { describe, expect, it } from 'vitest';

import type { Source } from '$lib/bridge';
import { toDisplayFile, type DisplayItem } from '$lib/views/displayItem';

import { indexedFile, localSource } from '../../../test/listingFixtures';
import { cloudSource, networkSource } from '../../../test/sourceFixtures';
import { propertyEntries, type FolderSize, type PropertiesPlace } from './propertyEntries';

const record = (extra = {}) => ({
  ...toDisplayFile(indexedFile(1, 'notes.md', { path: '/r/notes.md', size: 2048, ...extra })),
});
const labelled = {
  ...record(),
  colorLabel: { id: 1, name: 'Urgent', colorKey: 'red' as const },
  tags: [{ id: 7, name: 'work' }],
};
const FILE: DisplayItem = { type: 'file', file: labelled, fileIndex: 0 };
const PLAIN: DisplayItem = { type: 'file', file: record(), fileIndex: 0 };
const MEMBER: DisplayItem = {
  type: 'archived-file',
  file: record({ archiveId: 3, archivePath: 'docs/notes.md', path: '/r/z.zip' }),
  depth: 1,
};
const ARCHIVE: DisplayItem = {
  type: 'archive',
  archive: record({ name: 'z.zip', extension: 'zip', path: '/r/z.zip' }),
  contentCount: 3,
  isExpanded: false,
  isLoading: false,
  fileIndex: 0,
};
const FOLDER: DisplayItem = {
  type: 'folder',
  path: '/r/sub',
  name: 'sub',
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId: null,
};

/** "Name=value" per entry; labels and tags by their names. */
function shown(item: DisplayItem, place: PropertiesPlace, size?: FolderSize, source: Source | null = null): string[] {
  return propertyEntries(item, place, size, source).map(({ name, value }) => {
    if (value.kind === 'text') return `${name}=${value.text}`;
    return `${name}=${value.kind === 'label' ? value.name : value.names.join(',') || '—'}`;
  });
}

describe('the properties popover', () => {
  it.each<[string, DisplayItem, PropertiesPlace, FolderSize | undefined, string[]]>([
    [
      'a labelled, tagged file in a list',
      FILE,
      'list',
      undefined,
      ['Name=notes.md', 'Location=/r/notes.md', 'Size=2.0 KB', 'Modified=', 'Type=MD', 'Label=Urgent', 'Tags=work'],
    ],
    [
      'a plain file in a list: no label, no tags',
      PLAIN,
      'list',
      undefined,
      ['Name=notes.md', 'Location=/r/notes.md', 'Size=2.0 KB', 'Modified=', 'Type=MD'],
    ],
    [
      'a file in a column',
      FILE,
      'column',
      undefined,
      ['Name=notes.md', 'Location=/r/notes.md', 'Size=2.0 KB', 'Modified=', 'Type=MD'],
    ],
    [
      'a file in the grid always lists its tags',
      PLAIN,
      'grid',
      undefined,
      ['Name=notes.md', 'Location=/r/notes.md', 'Size=2.0 KB', 'Modified=', 'Type=MD', 'Tags=—'],
    ],
    [
      'an archive member: the archive and the member path',
      MEMBER,
      'list',
      undefined,
      ['Name=notes.md', 'Location=/r/z.zip → docs/notes.md', 'Size=2.0 KB', 'Modified=', 'Type=MD'],
    ],
    [
      'an archive in a list counts its files',
      ARCHIVE,
      'list',
      undefined,
      ['Name=z.zip', 'Location=/r/z.zip', 'Size=2.0 KB', 'Modified=', 'Contents=3 files'],
    ],
    [
      'a folder of known size',
      FOLDER,
      'column',
      { status: 'known', totalSize: 3 * 1024 * 1024, fileCount: 12345 },
      ['Name=sub', 'Location=/r/sub', 'Size=3.0 MB', `Files=${(12345).toLocaleString()}`],
    ],
    [
      'a folder being measured',
      FOLDER,
      'grid',
      { status: 'calculating' },
      ['Name=sub', 'Location=/r/sub', 'Size=Calculating…', 'Files=Calculating…'],
    ],
    [
      'a folder of unknown size',
      FOLDER,
      'list',
      { status: 'unknown' },
      ['Name=sub', 'Location=/r/sub', 'Size=—', 'Files=—'],
    ],
  ])('%s', (_, item, place, size, expected) => {
    const entries = shown(item, place, size);
    // The date's text depends on the clock; its place in the list does not.
    expect(entries.map((e) => (e.startsWith('Modified=') ? 'Modified=' : e))).toEqual(expected);
  });

  const SHARE_FOLDER: DisplayItem = {
    ...FOLDER,
    path: '/cloud-source/3/Empty folder',
    name: 'Empty folder',
  } as DisplayItem;
  it.each<[string, DisplayItem, Source, string[]]>([
    [
      'a share folder names the share and its path there',
      SHARE_FOLDER,
      networkSource(3, 'Team share'),
      ['Source=Team share (WebDAV share)', 'Location=/Empty folder'],
    ],
    ['a drive file names the drive', PLAIN, cloudSource(2, 'Box'), ['Source=Box (Dropbox)', 'Location=/r/notes.md']],
    ['a local file names no source', PLAIN, localSource(1, 0, '/r'), ['Location=/r/notes.md']],
  ])('%s', (_, item, source, expected) => {
    const entries = shown(item, 'list', { status: 'unknown' }, source).filter(
      (e) => e.startsWith('Source=') || e.startsWith('Location='),
    );
    expect(entries).toEqual(expected);
  });
});
