import { describe, expect, it } from 'vitest';

import type { FolderContents } from '$lib/bridge';
import { defaultCriteria } from '$lib/filters/criteria';
import type { PathSegment } from '$lib/state/navigationTypes';

import { indexedFile, localSource } from '../../test/listingFixtures';
import type { DisplayItem } from './displayItem';
import {
  archiveLocation,
  bundleLocation,
  bundleLocationText,
  locationRoot,
  multiSourceIds,
  sourceRoots,
} from './folderLocation';
import { buildArchiveRows, buildFolderRows } from './folderRows';
import { caseBlindCollator } from './sortItems';

/** What a row reads as in a test: its kind and name, and a folder's path. */
function shown(item: DisplayItem): string {
  switch (item.type) {
    case 'folder':
      return `folder ${item.name} ${item.path}`;
    case 'parent-directory':
      return '..';
    case 'archive':
      return `archive ${item.archive.name}`;
    case 'skeleton':
      return 'skeleton';
    default:
      return `${item.type} ${item.file.name}`;
  }
}

const contents = (extra: Partial<FolderContents> = {}): FolderContents => ({
  files: [
    indexedFile(1, 'b.txt', { size: 50 }),
    indexedFile(2, 'backup.tar.gz', { size: 10 }),
    indexedFile(3, 'photo.gz', { size: 900 }),
  ],
  subfolders: ['Zeta', 'alpha'],
  bundles: [indexedFile(4, 'Tool.app', { size: 5, isBundle: true })],
  ...extra,
});

const nameAsc = { sortColumn: 'name', sortDirection: 'asc', withParent: false } as const;

describe('folder rows', () => {
  it.each([
    {
      what: 'mixes folders, bundles and files by name, an expandable archive among them',
      folder: '/data',
      options: nameAsc,
      rows: [
        'folder alpha /data/alpha',
        'file b.txt',
        'archive backup.tar.gz',
        'file photo.gz',
        'bundle Tool.app',
        'folder Zeta /data/Zeta',
      ],
    },
    {
      what: 'puts the folders first by name when sorted by size, and ".." before everything below the root',
      folder: '/',
      options: { sortColumn: 'size', sortDirection: 'asc', withParent: true },
      rows: [
        '..',
        'folder alpha /alpha',
        'folder Zeta /Zeta',
        'bundle Tool.app',
        'archive backup.tar.gz',
        'file b.txt',
        'file photo.gz',
      ],
    },
    {
      what: 'puts the folders last in reverse name order when sorted by size descending',
      folder: '/data',
      options: { sortColumn: 'size', sortDirection: 'desc', withParent: false },
      rows: [
        'file photo.gz',
        'file b.txt',
        'archive backup.tar.gz',
        'bundle Tool.app',
        'folder Zeta /data/Zeta',
        'folder alpha /data/alpha',
      ],
    },
  ] as const)('$what', ({ folder, options, rows }) => {
    expect(buildFolderRows(contents(), folder, new Map(), { ...options, isCloud: false }).map(shown)).toEqual(rows);
  });

  it('lists a cloud folder by the ids of its subfolders and counts loaded archive members', () => {
    const rows = buildFolderRows(
      contents({
        subfolders: ['Docs'],
        cloudSubfolders: [{ name: 'Docs', id: 'id:42' }],
        bundles: [],
        files: [indexedFile(2, 'backup.tar.gz')],
      }),
      '/cloud-source/9',
      new Map([['/src/backup.tar.gz', [indexedFile(20, 'a'), indexedFile(21, 'b')]]]),
      { ...nameAsc, isCloud: true },
    );
    expect(rows[0]).toMatchObject({ type: 'archive', contentCount: 2 });
    expect(rows[1]).toMatchObject({ type: 'folder', name: 'Docs', path: 'id:42', cloudFolderId: 'id:42' });
  });

  it("names the subfolders of a share below the window's name of the folder shown", () => {
    const share = contents({
      subfolders: ['deep'],
      cloudSubfolders: [{ name: 'deep', id: '/inbox/deep' }],
      bundles: [],
      files: [],
    });
    expect(
      buildFolderRows(share, '/cloud-source/9/inbox', new Map(), { ...nameAsc, isCloud: false }).map(shown),
    ).toEqual(['folder deep /cloud-source/9/inbox/deep']);
  });

  it('keeps Docs and docs apart as two folders', () => {
    const rows = buildFolderRows(contents({ subfolders: ['docs', 'Docs'], files: [], bundles: [] }), '/d', new Map(), {
      ...nameAsc,
      isCloud: false,
    });
    expect(rows.map(shown)).toEqual(['folder docs /d/docs', 'folder Docs /d/Docs']);
  });
});

describe('rows inside an archive', () => {
  const members = ['readme.md', 'src/main.c', 'src/lib/util.c', 'src/lib/util.h', 'docs/guide.txt', 'Src/other.c'].map(
    (inner, i) =>
      indexedFile(100 + i, inner.split('/').at(-1)!, { archiveId: 7, archivePath: inner, path: '/data/pack.zip' }),
  );

  it.each([
    {
      inner: '',
      withParent: true,
      rows: ['..', 'folder docs docs', 'archived-file readme.md', 'folder src src', 'folder Src Src'],
    },
    { inner: 'src', withParent: true, rows: ['..', 'folder lib src/lib', 'archived-file main.c'] },
    { inner: 'src/lib', withParent: true, rows: ['..', 'archived-file util.c', 'archived-file util.h'] },
    { inner: 'nowhere', withParent: false, rows: [] },
  ])('inside "$inner" shows the members below it and one folder per name', ({ inner, withParent, rows }) => {
    expect(buildArchiveRows(members, inner, { ...nameAsc, withParent }).map(shown)).toEqual(rows);
  });
});

describe('where a folder listing is', () => {
  const archive: PathSegment = {
    type: 'archive',
    archiveId: 7,
    name: 'pack.zip',
    path: '/d/pack.zip',
    internalPath: '',
  };
  const inArchive: PathSegment = {
    type: 'archive-folder',
    archiveId: 7,
    name: 'lib',
    path: '/d/pack.zip',
    internalPath: 'src/lib',
  };
  const bundle: PathSegment = { type: 'bundle', name: 'Tool.app', path: '/d/Tool.app' };
  const inBundle: PathSegment = {
    type: 'bundle-folder',
    name: 'bin',
    path: '/d/Tool.app',
    bundleSubPath: 'Contents/bin',
  };

  it('reads the innermost archive or bundle entry of the path', () => {
    expect(archiveLocation([{ type: 'folder', name: 'd', path: '/d' }, archive])).toEqual({
      archiveId: 7,
      archivePath: '/d/pack.zip',
      innerPath: '',
    });
    expect(archiveLocation([archive, inArchive])?.innerPath).toBe('src/lib');
    expect(archiveLocation([{ type: 'folder', name: 'd', path: '/d' }])).toBeNull();
    expect(bundleLocationText(bundleLocation([bundle])!)).toBe('/d/Tool.app');
    expect(bundleLocationText(bundleLocation([bundle, inBundle])!)).toBe('/d/Tool.app/Contents/bin');
  });

  it.each([
    {
      what: 'a chosen source root',
      path: [{ type: 'source-root', sourceId: 2, name: 'S', path: '/picked' }],
      prefixes: ['/p'],
      root: '/picked',
    },
    { what: 'the first path prefix of the filters', path: [], prefixes: ['/p', '/q'], root: '/p' },
    { what: 'the shown source', path: [], prefixes: undefined, root: '/data/s1' },
  ] as const)('takes $what as the root', ({ path, prefixes, root }) => {
    const filters = { ...defaultCriteria(), ...(prefixes ? { pathPrefixes: [...prefixes] } : {}) };
    expect(locationRoot(path as unknown as PathSegment[], filters, localSource(1, 0))).toBe(root);
  });

  it('shows the roots of several sources only when the location spans them', () => {
    const all = [localSource(1, 5), localSource(2, 0), localSource(3, 9)];
    expect(multiSourceIds({ ...defaultCriteria(), sourceIds: [3, 1] }, null, all)).toEqual([3, 1]);
    expect(multiSourceIds(defaultCriteria(), null, all)).toEqual([1, 2, 3]);
    expect(multiSourceIds(defaultCriteria(), 2, all)).toBeNull();
    expect(multiSourceIds({ ...defaultCriteria(), sourceIds: [2] }, null, all)).toBeNull();
    expect(multiSourceIds(defaultCriteria(), null, [localSource(1, 5)])).toBeNull();
  });

  it('leaves out the roots without matches once counts are known, sorted by name', () => {
    const all = [localSource(3, 9), localSource(1, 5), localSource(2, 4)].map((s) => ({
      ...s,
      name: `src ${4 - s.id}`,
    }));
    expect(sourceRoots([1, 2, 3], all).map((r) => [r.name, r.childCount])).toEqual([
      ['src 1', 9],
      ['src 2', 4],
      ['src 3', 5],
    ]);
    expect(sourceRoots([1, 2, 3], all, { '1': 12, '3': 2 }).map((r) => [r.name, r.childCount])).toEqual([
      ['src 1', 2],
      ['src 3', 12],
    ]);
  });
});

describe('the name order', () => {
  const names = ['b64.py', 'Zeta.txt', '__init__.py', 'Encoder.py'];

  it.each(['en-US-u-va-posix', 'en-US', 'de'])('ignores case where the language is %s', (locale) => {
    expect([...names].sort(caseBlindCollator(locale).compare)).toEqual([
      '__init__.py',
      'b64.py',
      'Encoder.py',
      'Zeta.txt',
    ]);
  });
});
