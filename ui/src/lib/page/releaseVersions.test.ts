import { describe, expect, it } from 'vitest';

import { whatsNewOpener } from '$lib/about/whatsNewOpener.svelte';

import { newerReleases, RELEASE_NOTE_VERSIONS } from './releaseVersions';

describe('the releases a user has not seen', () => {
  it.each([
    ['an older version sees the newer ones, newest first', '1.7.1', ['1.8.2', '1.8.1', '1.8.0']],
    ['the newest sees none', '1.8.2', []],
    ['a later version (a downgrade) sees none', '2.0.0', []],
    ['a version that is not three numbers sees none', 'beta', []],
    ['numbers compare as numbers', '1.10.0', []],
  ])('%s', (_, lastSeen, expected) => {
    expect(newerReleases(lastSeen, RELEASE_NOTE_VERSIONS)).toEqual(expected);
  });

  it('opens at a known release, otherwise at the newest', () => {
    whatsNewOpener.open('1.4.0');
    expect([whatsNewOpener.isOpen, whatsNewOpener.initialVersion]).toEqual([true, '1.4.0']);
    whatsNewOpener.open('9.9.9');
    expect(whatsNewOpener.initialVersion).toBeNull();
  });
});
