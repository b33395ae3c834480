import { describe, expect, it } from 'vitest';

import type { ColorLabel, ColorLabelFilter } from '$lib/bridge';

import {
  colorLabelTriggerText,
  customRange,
  dateButtonLabel,
  fileCountText,
  kindChipChange,
  labelChipChange,
  lastPathComponent,
  pathPrefixRefusal,
  tagToggleChange,
  typeSuggestions,
  typeToAdd,
  validityWarning,
} from './filterBarRules';

const label = (id: number, name: string): ColorLabel => ({ id, name, colorKey: 'red', sortOrder: id, createdAt: 0 });
const LABELS = [label(1, 'Urgent'), label(2, 'Done')];

describe('the date filter', () => {
  it('applies a custom range from local midnight of the first day to the last second of the last', () => {
    const range = customRange(new Date(2025, 2, 3, 15, 30), new Date(2025, 2, 9, 8));
    expect(range).toEqual({
      preset: 'custom_range',
      startDate: new Date(2025, 2, 3).getTime() / 1000,
      endDate: new Date(2025, 2, 9).getTime() / 1000 + 86399,
    });
    expect(dateButtonLabel(range)).toBe('Mar 3 - 9');
  });

  it.each([
    [undefined, 'Date'],
    [{ preset: 'last14_days' as const }, 'Last 2 weeks'],
    [{ preset: 'last_month' as const }, 'Last month'],
    [{ preset: 'custom_range' as const }, 'Custom'],
    [{ preset: 'next_week' as never }, 'Custom'],
  ])('labels %j as %s', (range, text) => {
    expect(dateButtonLabel(range)).toBe(text);
  });
});

describe('the type filter', () => {
  const available = ['doc', 'md', 'pdf', 'png'];

  it.each([
    { typed: 'pd', chosen: [], offered: ['pdf'], enter: null as string | null },
    { typed: 'PDF', chosen: [], offered: ['pdf'], enter: 'pdf' },
    { typed: 'pdfx', chosen: [], offered: [], enter: null },
    { typed: 'p', chosen: ['pdf'], offered: ['png'], enter: null },
    { typed: 'd', chosen: [], offered: ['doc', 'md', 'pdf'], enter: null },
  ])('typing $typed offers $offered and Enter adds $enter', ({ typed, chosen, offered, enter }) => {
    const suggestions = typeSuggestions(available, chosen, typed);
    expect(suggestions).toEqual(offered);
    expect(typeToAdd(suggestions, -1, typed)).toBe(enter);
  });

  it('adds the highlighted entry whatever was typed', () => {
    expect(typeToAdd(['doc', 'md'], 1, 'd')).toBe('md');
  });
});

describe('the tag filter', () => {
  it('appends, removes, and clears with the last tag', () => {
    expect(tagToggleChange([3], 5, 'and')).toEqual({ type: 'set', tagIds: [3, 5], mode: 'and' });
    expect(tagToggleChange([3, 5], 3, 'or')).toEqual({ type: 'set', tagIds: [5], mode: 'or' });
    expect(tagToggleChange([3], 3, 'or')).toEqual({ type: 'clear' });
  });
});

describe('the colour-label filter', () => {
  it('turns "Unlabeled" into one chosen label, and clears when that label is deselected', () => {
    const unlabeled = kindChipChange(undefined, 'none');
    expect(unlabeled).toEqual({ kind: 'none' });
    const one = labelChipChange(unlabeled!, 2);
    expect(one).toEqual({ kind: 'specific', labelIds: [2] });
    expect(labelChipChange(one!, 2)).toBeNull();
  });

  it('takes "Any label" off on a second click and appends further labels', () => {
    expect(kindChipChange({ kind: 'any' }, 'any')).toBeNull();
    expect(kindChipChange({ kind: 'any' }, 'none')).toEqual({ kind: 'none' });
    expect(labelChipChange({ kind: 'specific', labelIds: [1] }, 2)).toEqual({ kind: 'specific', labelIds: [1, 2] });
  });

  it.each<[ColorLabelFilter | undefined, string]>([
    [undefined, 'Label'],
    [{ kind: 'any' }, 'Any label'],
    [{ kind: 'none' }, 'Unlabeled'],
    [{ kind: 'specific', labelIds: [] }, 'Label'],
    [{ kind: 'specific', labelIds: [2] }, 'Done'],
    [{ kind: 'specific', labelIds: [9] }, 'Label'],
    [{ kind: 'specific', labelIds: [1, 2] }, '2 labels'],
  ])('the trigger of %j reads %s', (filter, text) => {
    expect(colorLabelTriggerText(filter, LABELS)).toBe(text);
  });
});

describe('the path filter', () => {
  it.each([
    { text: 'docs', root: null, refusal: 'Please enter a valid absolute path' },
    { text: '/Users/a/Other', root: '/Users/a/Docs', refusal: 'Path must be within the current source' },
    { text: '/Users/a/Docs/2024', root: '/Users/a/Docs', refusal: null },
    { text: 'C:\\Work', root: null, refusal: null },
    { text: 'C:Work', root: null, refusal: 'Please enter a valid absolute path' },
    { text: '/anywhere', root: null, refusal: null },
  ])('$text under $root: $refusal', ({ text, root, refusal }) => {
    expect(pathPrefixRefusal(text, root)).toBe(refusal);
  });

  it.each([
    ['/Users/a/Docs/', true, 'Docs'],
    ['/Users/a/back\\slash', true, 'back\\slash'],
    ['C:\\Work\\Reports', false, 'Reports'],
    ['/', true, '/'],
  ])('shows %s (Linux: %s) as %s', (path, linux, name) => {
    expect(lastPathComponent(path, linux)).toBe(name);
  });
});

describe('texts of the bar', () => {
  it('counts files', () => {
    expect([0, 1, 2].map(fileCountText)).toEqual(['0 files', '1 file', '2 files']);
  });

  it.each([
    { text: undefined, state: 'malformed', message: 'Query too complex', shown: null },
    { text: 'a AND', state: 'incomplete', message: 'Incomplete query', shown: 'Incomplete query' },
    { text: 'a AND', state: 'incomplete', message: null, shown: 'Keep typing to complete your query' },
    { text: '((a', state: 'malformed', message: null, shown: 'Invalid query' },
    { text: 'a', state: 'valid', message: null, shown: null },
  ])('the validity $state of $text shows $shown', ({ text, state, message, shown }) => {
    expect(validityWarning(text, { state, message })).toBe(shown);
  });
});
