import { describe, expect, it } from 'vitest';

import type { Tag } from '$lib/bridge';

import { moveHighlight, offersCreate, shownTags, tagState } from './tagPicker';

const tag = (id: number, name: string): Tag => ({ id, name, createdAt: 0 });
const urgent = tag(1, 'Urgent');

describe('the tag picker', () => {
  it.each([
    ['every file carries it: checked', { 10: [urgent], 11: [urgent] }, 'checked'],
    ['one of two files carries it: indeterminate', { 10: [urgent] }, 'indeterminate'],
    ['no file carries it: unchecked', { 10: [tag(2, 'Other')] }, 'unchecked'],
  ])('%s', (_what, fileTags, state) => {
    expect(tagState(1, [10, 11], fileTags)).toBe(state);
  });

  it('shows tags by name ignoring case and accents, filtered by the search', () => {
    const tags = [tag(1, 'zeta'), tag(2, 'Éclair'), tag(3, 'alpha'), tag(4, 'Beta')];
    expect(shownTags(tags, '').map((t) => t.name)).toEqual(['alpha', 'Beta', 'Éclair', 'zeta']);
    expect(shownTags(tags, ' ET ').map((t) => t.name)).toEqual(['Beta', 'zeta']);
  });

  it.each([
    ['urgent', false],
    ['urgent2', true],
    ['   ', false],
  ])('typing %j offers a new tag: %s', (text, offered) => {
    expect(offersCreate(shownTags([urgent], text), text)).toBe(offered);
  });

  it('the highlight wraps at both ends', () => {
    expect(moveHighlight(0, -1, 3)).toBe(2);
    expect(moveHighlight(2, 1, 3)).toBe(0);
    expect(moveHighlight(0, 1, 0)).toBe(0);
  });
});
