import { describe, expect, it } from 'vitest';

import type { CloudSource, Destination, NetworkSource } from '$lib/bridge';
import { localSource } from '../../test/listingFixtures';

import { crossSourceQuestion, type MovedItem } from './crossSource';

const share: NetworkSource = {
  id: 8,
  name: 'Team share',
  type: 'network',
  protocol: 'webdav',
  displayEndpoint: 'h',
  fileCount: 0,
  lastSyncedAt: null,
  createdAt: 0,
  ignorePatterns: [],
  syncStatus: 'idle',
};
const drive: CloudSource = {
  id: 7,
  name: 'Drop',
  type: 'cloud',
  provider: 'dropbox',
  accountId: 'acc',
  email: null,
  fileCount: 0,
  lastSyncedAt: null,
  createdAt: 0,
  ignorePatterns: [],
  syncStatus: 'idle',
};
const photos = localSource(1, 0, '/home/u/Photos');
const nested = localSource(2, 0, '/home/u/Photos/Raw');
const all = [photos, nested, share, drive];

const localFile = (path: string): MovedItem => ({ sourceId: 0, path });
const intoShare: Destination = { type: 'network', sourceId: 8, folderPath: '/inbox' };
const intoDrive: Destination = {
  type: 'cloud',
  accountId: 'acc',
  provider: 'dropbox',
  folderId: 'root',
  folderPath: '/',
};
const intoPhotos: Destination = { type: 'local', path: '/home/u/Photos/2024' };

describe('which moves leave their source', () => {
  it.each([
    ['local files into a share folder', [localFile('/home/u/Photos/a.jpg')], intoShare, ['Photos']],
    ['share files into a local folder', [{ sourceId: 8, path: '/inbox/a.txt' }], intoPhotos, ['Team share']],
    ['files of a nested source into the outer one', [localFile('/home/u/Photos/Raw/r.dng')], intoPhotos, ['Raw']],
    ['files no source holds', [localFile('/elsewhere/a')], intoPhotos, ['Unknown']],
    [
      'a mix of sources',
      [localFile('/home/u/Photos/a.jpg'), { sourceId: 7, path: '/d.txt' }],
      intoShare,
      ['Photos', 'Drop'],
    ],
  ])('%s asks', (_what, items, destination, sourceNames) => {
    const named = all.map((s) => (s.id === 2 ? { ...s, name: 'Raw' } : s.id === 1 ? { ...s, name: 'Photos' } : s));
    expect(crossSourceQuestion({ files: items, folders: [] }, destination, named)).toMatchObject({
      sourceNames,
      destinationType: destination.type,
      fileCount: items.length,
    });
  });

  it.each([
    ['local files within their source', [localFile('/home/u/Photos/a.jpg')], intoPhotos],
    [
      'share files within the share',
      [
        { sourceId: 8, path: '/a.txt' },
        { sourceId: 8, path: '/docs' },
      ],
      intoShare,
    ],
    ['drive files within the drive', [{ sourceId: 7, path: '/a.txt' }], intoDrive],
  ])('%s ask nothing', (_what, items, destination) => {
    expect(crossSourceQuestion({ files: items, folders: [] }, destination, all)).toBeNull();
  });

  it('a local folder moved into a drive is counted as a folder', () => {
    const question = crossSourceQuestion(
      { files: [], folders: [{ sourceId: 1, path: '/home/u/Photos/trip' }] },
      intoDrive,
      all,
    );
    expect(question).toMatchObject({ sourceNames: ['Source 1'], fileCount: 0, folderCount: 1 });
  });

  it.each([
    ['a drive root', intoDrive, 'Drop'],
    ['a share root', { type: 'network', sourceId: 8, folderPath: '' } as Destination, 'Team share'],
    ['a share folder', intoShare, '/inbox'],
    ['a local folder', { type: 'local', path: '/home/u/Photos/2024' } as Destination, '/home/u/Photos/2024'],
  ])('names %s as the destination', (_what, destination, name) => {
    const item = destination.type === 'local' ? { sourceId: 8, path: '/a.txt' } : localFile('/home/u/Photos/a.jpg');
    expect(crossSourceQuestion({ files: [item], folders: [] }, destination, all)?.destinationName).toBe(name);
  });
});
