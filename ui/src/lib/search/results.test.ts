import { describe, expect, it } from 'vitest';

import type { ContentSearchHit, FilterCriteria } from '$lib/bridge';

import { cloudSource, localSource } from '../../test/sourceFixtures';

import { filterResultRows, resolveDateRange, resultCountText } from './resultFilter';
import { enrichHit, hitName, keptSelection, markedName, mergeRows, sortRows } from './results';

const hit = (path: string, fields: Partial<ContentSearchHit> = {}): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at: 1000,
  size: 10,
  snippet: null,
  remote_id: null,
  ...fields,
});

const SOURCES = [localSource(1, 'Dropbox', { path: '/home/me/Dropbox' }), cloudSource(2, 'Box')];
const row = (path: string, fields: Partial<ContentSearchHit> = {}) => enrichHit(hit(path, fields), SOURCES);

describe('a result row', () => {
  it.each([
    {
      path: '/home/me/Dropbox/Reports/2024/Q1.pdf',
      source: '1',
      name: 'Q1.pdf',
      type: 'PDF',
      crumb: 'Dropbox › Reports › 2024',
    },
    { path: '/home/me/Dropbox/top.txt', source: '1', name: 'top.txt', type: 'TXT', crumb: 'Dropbox' },
    { path: '/elsewhere/a/b/.bashrc', source: '1', name: '.bashrc', type: '', crumb: 'Dropbox › elsewhere › a › b' },
    { path: '/Reports/Q1.pdf', source: '2', name: 'Q1.pdf', type: 'PDF', crumb: 'Box › Reports' },
    { path: '/a/b/c/d/e/notes', source: '9', name: 'notes', type: '', crumb: 'c › d › e' },
    { path: '/home/me/Dropbox/back\\slash.md', source: '1', name: 'back\\slash.md', type: 'MD', crumb: 'Dropbox' },
  ])('$path of source $source', ({ path, source, name, type, crumb }) => {
    const r = row(path, { source_id: source });
    expect([r.name, r.type, r.breadcrumb]).toEqual([name, type, crumb]);
  });

  it('reads "\\" as a separator only off Linux', () => {
    expect(hitName('C:\\Work\\plan.md', false)).toBe('plan.md');
    expect(hitName('C:\\Work\\plan.md', true)).toBe('C:\\Work\\plan.md');
  });

  it('names its source and formats an empty size as nothing', () => {
    const r = row('/Reports/Q1.pdf', { source_id: '2', size: 0 });
    expect([r.sourceName, r.isCloud, r.sizeFormatted]).toEqual(['Box', true, '']);
    expect(row('/x', { source_id: '7' }).sourceName).toBe('');
  });
});

describe('merging cloud results', () => {
  const local = row('/home/me/Dropbox/Reports/Q1.pdf', { match_type: 'Content', modified_at: 5 });

  it.each([
    { incoming: { match_type: 'Filename' as const }, replaced: true },
    { incoming: { match_type: 'Content' as const, snippet: 'quarterly' }, replaced: true },
    { incoming: { match_type: 'Content' as const }, replaced: false },
  ])('a cloud twin $incoming replaces the local row: $replaced', ({ incoming, replaced }) => {
    const twin = row('/Reports/q1.PDF', { source_id: '2', modified_at: 5, ...incoming });
    const merged = mergeRows([local], [twin], SOURCES, 'DateModified');
    expect(merged).toHaveLength(1);
    expect(merged[0]).toBe(replaced ? twin : local);
  });

  it('appends new files, keeps both of one batch, and sorts the whole list', () => {
    const a = row('/Reports/a.txt', { source_id: '2', modified_at: 9 });
    const b = row('/Reports/a.txt', { source_id: '2', modified_at: 1 });
    const merged = mergeRows([local], [a, b], SOURCES, 'DateModified');
    expect(merged.map((r) => r.hit.modified_at)).toEqual([9, 5, 1]);
  });
});

describe('ordering and selection', () => {
  const rows = [
    row('/b.txt', { size: 5, modified_at: 3 }),
    row('/a.txt', { size: 50, modified_at: 1 }),
    row('/c.txt', { size: 1, modified_at: 9 }),
  ];

  it.each([
    ['Name', ['a.txt', 'b.txt', 'c.txt']],
    ['Size', ['a.txt', 'b.txt', 'c.txt']],
    ['DateModified', ['c.txt', 'b.txt', 'a.txt']],
  ] as const)('by %s', (order, names) => {
    expect(sortRows(rows, order).map((r) => r.name)).toEqual(names);
  });

  it('keeps the selected file when more results sort above it', () => {
    const grown = [row('/new.txt'), ...rows];
    expect(keptSelection(rows, 2, grown)).toBe(3);
    expect(keptSelection(rows, 2, rows.slice(0, 2))).toBe(0);
    expect(keptSelection([], 0, rows)).toBe(0);
    expect(keptSelection(rows, 1, [row('/x'), row('/y'), row('/z'), row('/w')])).toBe(0);
  });

  it('marks the first case-blind occurrence of the query', () => {
    expect(markedName('Annual Report.pdf', 'report')).toEqual({ before: 'Annual ', match: 'Report', after: '.pdf' });
    expect(markedName('plan.md', 'x')).toBeNull();
    expect(markedName('plan.md', ' ')).toBeNull();
  });
});

describe('narrowing results by the filter bar', () => {
  const now = new Date(2025, 4, 15, 12);
  const at = (y: number, m: number, d: number, h = 0) => new Date(y, m, d, h).getTime() / 1000;

  it('counts the rows of one type among all', () => {
    const rows = Array.from({ length: 10 }, (_, i) => row(`/f${i}.${i < 3 ? 'pdf' : 'txt'}`));
    const shown = filterResultRows(rows, { typeFilters: ['pdf'] }, now);
    expect(shown).toHaveLength(3);
    expect(resultCountText(shown.length, rows.length)).toBe('3 of 10 results');
    expect(resultCountText(1, 1)).toBe('1 result');
    expect(resultCountText(2, 2)).toBe('2 results');
  });

  it('reads "last_month" as the previous calendar month', () => {
    expect(resolveDateRange({ preset: 'last_month' }, now)).toEqual({
      start: at(2025, 3, 1),
      end: at(2025, 3, 30, 0) + 86399,
    });
    const rows = [row('/in', { modified_at: at(2025, 3, 30, 23) }), row('/out', { modified_at: at(2025, 4, 1, 1) })];
    expect(filterResultRows(rows, { dateRange: { preset: 'last_month' } }, now).map((r) => r.name)).toEqual(['in']);
  });

  it.each<[FilterCriteria, string[]]>([
    [{ dateRange: { preset: 'last7_days' } }, ['recent']],
    [{ dateRange: { preset: 'this_month' } }, ['recent']],
    [{ dateRange: { preset: 'custom_range', startDate: at(2025, 0, 1) } }, ['recent', 'old']],
    [{ pathPrefixes: ['/work/'] }, ['old']],
    [{}, ['recent', 'old']],
  ])('%j lets %j through', (criteria, names) => {
    const rows = [
      row('/home/recent', { modified_at: at(2025, 4, 14) }),
      row('/work/old', { modified_at: at(2025, 1, 1) }),
    ];
    expect(filterResultRows(rows, criteria, now).map((r) => r.name)).toEqual(names);
  });
});
