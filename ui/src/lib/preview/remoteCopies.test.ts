import { describe, expect, it } from 'vitest';

import { PREVIEW_CACHE_LIMIT_BYTES, RemoteCopyCache } from './remoteCopies';

const MiB = 1024 * 1024;

function cacheWithClock() {
  let now = 1000;
  const deleted: string[] = [];
  const cache = new RemoteCopyCache(
    (path) => deleted.push(path),
    () => now,
  );
  return { cache, deleted, tick: () => (now += 10) };
}

const copy = (fileId: number, sizeBytes: number) => ({
  fileId,
  category: 'pdf' as const,
  sizeBytes,
  modifiedAt: 7,
  tempPath: `/tmp/p/${fileId}.pdf`,
});
const version = (sizeBytes: number) => ({ sizeBytes, modifiedAt: 7 });

describe('the cache of remote copies', () => {
  it('keeps at most 100 MiB, deleting the least recently used copy', () => {
    const { cache, deleted, tick } = cacheWithClock();
    for (const id of [1, 2, 3]) {
      cache.add(copy(id, 30 * MiB));
      tick();
    }
    // Using copy 1 again makes copy 2 the oldest.
    expect(cache.take(1, version(30 * MiB))?.tempPath).toBe('/tmp/p/1.pdf');
    tick();
    cache.add(copy(4, 30 * MiB));
    expect(deleted).toEqual(['/tmp/p/2.pdf']);
    expect(cache.totalSize).toBe(90 * MiB);
    expect(cache.tempPaths().sort()).toEqual(['/tmp/p/1.pdf', '/tmp/p/3.pdf', '/tmp/p/4.pdf']);
  });

  it('never trims the copy just made, even one above the limit', () => {
    const { cache, deleted, tick } = cacheWithClock();
    cache.add(copy(1, 10 * MiB));
    tick();
    cache.add(copy(2, PREVIEW_CACHE_LIMIT_BYTES + 1));
    expect(deleted).toEqual(['/tmp/p/1.pdf']);
    expect(cache.tempPaths()).toEqual(['/tmp/p/2.pdf']);
    tick();
    cache.add(copy(3, MiB));
    expect(deleted).toEqual(['/tmp/p/1.pdf', '/tmp/p/2.pdf']);
    expect(cache.totalSize).toBe(MiB);
  });

  it('counts a copy made again for the same file once', () => {
    const { cache, deleted } = cacheWithClock();
    cache.add(copy(1, 40 * MiB));
    cache.add(copy(1, 40 * MiB));
    expect(cache.totalSize).toBe(40 * MiB);
    expect(deleted).toEqual([]);
    expect(cache.take(9, version(1))).toBeNull();
  });

  it('gives up the copy of an older version: deleted once asked for or replaced', () => {
    const { cache, deleted } = cacheWithClock();
    cache.add(copy(1, 10 * MiB));
    expect(cache.take(1, { sizeBytes: 10 * MiB, modifiedAt: 8 })).toBeNull();
    expect(deleted).toEqual(['/tmp/p/1.pdf']);
    expect(cache.totalSize).toBe(0);

    cache.add(copy(2, MiB));
    cache.add({ ...copy(2, 2 * MiB), modifiedAt: 9, tempPath: '/tmp/p/2-new.pdf' });
    expect(deleted).toEqual(['/tmp/p/1.pdf', '/tmp/p/2.pdf']);
    expect(cache.tempPaths()).toEqual(['/tmp/p/2-new.pdf']);
    expect(cache.totalSize).toBe(2 * MiB);
  });
});
