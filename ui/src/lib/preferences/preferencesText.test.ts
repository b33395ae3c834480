import { describe, expect, it } from 'vitest';

import { compactionAdvice } from './compaction';
import { duplicateNameIds, fileCountText } from './labelText';

const MIB = 1024 * 1024;
const estimate = (reclaimable: number, fits: boolean) => ({
  reclaimableBytes: reclaimable,
  liveBytes: 900 * MIB,
  availableBytes: 300 * MIB,
  neededBytes: 1200 * MIB,
  fits,
});

describe('the compaction box', () => {
  it.each([
    [
      'little to reclaim, even when it would not fit',
      estimate(100 * MIB, false),
      false,
      'Nothing significant to reclaim (100.0 MB free space in the database). The database is already compact.',
    ],
    ['just under the threshold', estimate(256 * MIB - 1, true), false, /^Nothing significant/],
    [
      'enough, and it fits',
      estimate(512 * MIB, true),
      true,
      'This will reclaim about 512.0 MB. It can take a long time on large databases, and the app may be slow while it runs.',
    ],
    [
      'enough, but the disk is too full',
      estimate(2048 * MIB, false),
      false,
      "Can't compact right now — needs ~1.2 GB of free disk (you have 300.0 MB). Free up space and try again.",
    ],
  ])('%s', (_, e, canCompact, text) => {
    const advice = compactionAdvice(e);
    expect(advice.canCompact).toBe(canCompact);
    if (typeof text === 'string') expect(advice.text).toBe(text);
    else expect(advice.text).toMatch(text);
  });
});

describe('the label list texts', () => {
  it('marks names shared after trimming and lower-casing, never empty ones', () => {
    const labels = [
      { id: 1, name: 'Done' },
      { id: 2, name: ' done ' },
      { id: 3, name: 'Urgent' },
      { id: 4, name: '  ' },
      { id: 5, name: '' },
    ];
    expect([...duplicateNameIds(labels)].sort()).toEqual([1, 2]);
  });

  it.each([
    [0, '0 files'],
    [1, '1 file'],
    [2, '2 files'],
  ])('%i → %s', (n, text) => expect(fileCountText(n)).toBe(text));
});
