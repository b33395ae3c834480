import { describe, expect, it } from 'vitest';

import { findRelease, RELEASES } from './releaseNotes';

describe('release notes', () => {
  it('never tell Linux users about a share sheet it does not have', () => {
    for (const release of RELEASES) {
      const notes = findRelease(release.version, true)!;
      expect(`${notes.title} ${notes.html}`, release.version).not.toMatch(/share sheet/i);
    }
    expect(findRelease('1.7.0', true)!.title).toBe('Find Your Way Back');
    expect(findRelease('1.7.0', false)!.html).toMatch(/share sheet/);
    expect(findRelease('9.9.9', true)).toBeNull();
  });
});
