import { describe, expect, it } from 'vitest';

import type { FilterCriteria } from '$lib/bridge';

import {
  archiveDisplayPath,
  defaultCriteria,
  filtersEqual,
  hasActiveFilters,
  hasContentFilters,
  isBookmarkScope,
  isContentSearchScope,
} from './criteria';
import { addPrefix, removePrefix, setSearch, toggleSource, withSourceDefault } from './updates';

const base = (extra: FilterCriteria = {}): FilterCriteria => ({ ...defaultCriteria(), ...extra });

describe('whether criteria filter anything', () => {
  it.each<[string, FilterCriteria, boolean, boolean]>([
    // name, criteria, active, content
    ['the default record', base(), false, false],
    ['a source', base({ sourceIds: [3] }), true, false],
    ['a type', base({ typeFilters: ['pdf'] }), true, true],
    ['a date range', base({ dateRange: { preset: 'last7_days' } }), true, true],
    ['a name query', base({ searchText: 'report' }), true, true],
    ['an empty name query', base({ searchText: '' }), false, false],
    ['a path prefix', base({ pathPrefixes: ['/home/a'] }), true, true],
    ['an empty path list', base({ pathPrefixes: [] }), false, false],
    ['a content query', base({ contentSearchQuery: 'invoice' }), true, true],
    ['a tag filter without tags', base({ tagFilter: { tagIds: [], mode: 'or' } }), false, false],
    ['a tag filter with a tag', base({ tagFilter: { tagIds: [1], mode: 'and' } }), true, true],
    ['specific labels without ids', base({ colorLabelFilter: { kind: 'specific', labelIds: [] } }), false, false],
    ['specific labels', base({ colorLabelFilter: { kind: 'specific', labelIds: [2] } }), true, true],
    ['any label', base({ colorLabelFilter: { kind: 'any' } }), true, true],
    ['no label', base({ colorLabelFilter: { kind: 'none' } }), true, true],
  ])('%s', (_name, criteria, active, content) => {
    expect(hasActiveFilters(criteria)).toBe(active);
    expect(hasContentFilters(criteria)).toBe(content);
  });
});

describe('filtersEqual', () => {
  it.each<[string, FilterCriteria, FilterCriteria, boolean]>([
    ['sources in another order', base({ sourceIds: [1, 2] }), base({ sourceIds: [2, 1] }), true],
    ['sources of another length', base({ sourceIds: [1, 1] }), base({ sourceIds: [1] }), false],
    ['types without regard to case', base({ typeFilters: ['PDF'] }), base({ typeFilters: ['pdf'] }), true],
    ['other types', base({ typeFilters: ['pdf'] }), base({ typeFilters: ['txt'] }), false],
    ['an absent and an empty query', base(), base({ searchText: '' }), true],
    ['queries that differ in case', base({ searchText: 'A' }), base({ searchText: 'a' }), false],
    ['an absent and a present date', base(), base({ dateRange: { preset: 'last7_days' } }), false],
    [
      'custom ranges with other ends',
      base({ dateRange: { preset: 'custom_range', startDate: 1, endDate: 2 } }),
      base({ dateRange: { preset: 'custom_range', startDate: 1, endDate: 3 } }),
      false,
    ],
    ['absent and empty prefixes', base(), base({ pathPrefixes: [] }), true],
    ['an absent and an empty tag filter', base(), base({ tagFilter: { tagIds: [], mode: 'or' } }), false],
    [
      'tag filters of another mode',
      base({ tagFilter: { tagIds: [1], mode: 'or' } }),
      base({ tagFilter: { tagIds: [1], mode: 'and' } }),
      false,
    ],
    [
      'label ids in another order',
      base({ colorLabelFilter: { kind: 'specific', labelIds: [4, 5] } }),
      base({ colorLabelFilter: { kind: 'specific', labelIds: [5, 4] } }),
      true,
    ],
    [
      'label kinds that differ',
      base({ colorLabelFilter: { kind: 'any' } }),
      base({ colorLabelFilter: { kind: 'none' } }),
      false,
    ],
    [
      'an absent and an empty label filter',
      base(),
      base({ colorLabelFilter: { kind: 'specific', labelIds: [] } }),
      false,
    ],
  ])('%s', (_name, a, b, equal) => {
    expect(filtersEqual(a, b)).toBe(equal);
    expect(filtersEqual(b, a)).toBe(equal);
  });
});

describe('scope kinds', () => {
  it.each<[string, FilterCriteria, boolean]>([
    ['one source and one folder', { sourceIds: [1], pathPrefixes: ['/a'] }, true],
    [
      'the same with a tag filter',
      { sourceIds: [1], pathPrefixes: ['/a'], tagFilter: { tagIds: [2], mode: 'or' } },
      true,
    ],
    ['two folders', { sourceIds: [1], pathPrefixes: ['/a', '/b'] }, false],
    ['no source', { sourceIds: [], pathPrefixes: ['/a'] }, false],
    ['a type filter', { sourceIds: [1], pathPrefixes: ['/a'], typeFilters: ['pdf'] }, false],
    ['a name query', { sourceIds: [1], pathPrefixes: ['/a'], searchText: 'x' }, false],
    ['a date range', { sourceIds: [1], pathPrefixes: ['/a'], dateRange: { preset: 'last_year' } }, false],
  ])('bookmark: %s', (_name, filters, bookmark) => {
    expect(isBookmarkScope({ filters })).toBe(bookmark);
  });

  it('tells content-search scopes by their query', () => {
    expect(isContentSearchScope({ filters: { contentSearchQuery: 'tax' } })).toBe(true);
    expect(isContentSearchScope({ filters: { contentSearchQuery: '' } })).toBe(false);
  });
});

describe('filter changes', () => {
  it('never keeps a blank query', () => {
    expect(setSearch(base({ searchText: 'x' }), '   ')).not.toHaveProperty('searchText');
    expect(setSearch(base(), '  a ').searchText).toBe('  a ');
  });

  it('keeps path prefixes unique and drops the emptied list', () => {
    const once = addPrefix(base(), '/a');
    expect(addPrefix(once, '/a')).toBe(once);
    expect(removePrefix(once, '/a')).not.toHaveProperty('pathPrefixes');
  });

  it('toggles a source in and out at the end', () => {
    expect(toggleSource(base({ sourceIds: [1] }), 2).sourceIds).toEqual([1, 2]);
    expect(toggleSource(base({ sourceIds: [1, 2] }), 1).sourceIds).toEqual([2]);
  });

  it('narrows to the shown source only when no source is chosen', () => {
    expect(withSourceDefault(base({ typeFilters: ['pdf'] }), 7).sourceIds).toEqual([7]);
    expect(withSourceDefault(base({ sourceIds: [2] }), 7).sourceIds).toEqual([2]);
    expect(withSourceDefault(base(), null).sourceIds).toEqual([]);
  });
});

it('shows an archive member under its archive', () => {
  expect(archiveDisplayPath({ path: '/a/b.zip', archiveId: 4, archivePath: 'docs/c.txt' })).toBe(
    '/a/b.zip \u2192 docs/c.txt',
  );
  expect(archiveDisplayPath({ path: '/a/c.txt', archiveId: null, archivePath: null })).toBe('/a/c.txt');
});
