// Narrowing search results by the filter bar's type, date and path filters.
// The date range is worked out here, from the time of display, in calendar
// terms (the listings leave the same presets to the native side).

import type { DateRange, FilterCriteria } from '$lib/bridge';

import type { SearchResultRow } from './results';

const DAY = 86400;
const DAYS: Record<string, number> = {
  last7_days: 7,
  last14_days: 14,
  last30_days: 30,
  last3_months: 90,
  last6_months: 180,
  last_year: 365,
};

const seconds = (d: Date) => Math.floor(d.getTime() / 1000);

/** The first and last second a preset admits, both included. */
export function resolveDateRange(range: DateRange, now: Date = new Date()): { start: number; end: number } {
  const nowS = seconds(now);
  if (range.preset in DAYS) return { start: nowS - DAYS[range.preset] * DAY, end: nowS };
  if (range.preset === 'this_month')
    return { start: seconds(new Date(now.getFullYear(), now.getMonth(), 1)), end: nowS };
  if (range.preset === 'last_month') {
    const start = new Date(now.getFullYear(), now.getMonth() - 1, 1);
    const end = new Date(now.getFullYear(), now.getMonth(), 0, 23, 59, 59);
    return { start: seconds(start), end: seconds(end) };
  }
  return { start: range.startDate ?? 0, end: range.endDate ?? nowS };
}

/** The rows the criteria let through, in their order. */
export function filterResultRows(
  rows: readonly SearchResultRow[],
  criteria: FilterCriteria,
  now: Date = new Date(),
): SearchResultRow[] {
  const types = (criteria.typeFilters ?? []).map((t) => t.toUpperCase());
  const range = criteria.dateRange ? resolveDateRange(criteria.dateRange, now) : null;
  const prefixes = criteria.pathPrefixes ?? [];
  return rows.filter(
    (row) =>
      (types.length === 0 || types.includes(row.type.toUpperCase())) &&
      (!range || (row.hit.modified_at >= range.start && row.hit.modified_at <= range.end)) &&
      (prefixes.length === 0 || prefixes.some((p) => row.hit.path.startsWith(p))),
  );
}

/** "3 of 10 results" while filters hide rows, else "10 results" ("1 result"). */
export function resultCountText(shown: number, total: number): string {
  const noun = (n: number) => (n === 1 ? 'result' : 'results');
  return shown < total ? `${shown} of ${total} ${noun(total)}` : `${total} ${noun(total)}`;
}

/** What of a content search the filter bar's count reads. */
export interface AnsweredSearch {
  phase: string;
  queryEdited: boolean;
  localIndexDown: boolean;
}

/**
 * The filter bar's count while content search is on: the rows the results
 * show, in the words of their header, once a search has answered the query
 * as typed; nothing while it runs, failed, was edited or searched nothing.
 */
export function searchCountText(search: AnsweredSearch, shown: number, total: number): string | null {
  if (search.phase !== 'complete' || search.queryEdited) return null;
  if (shown === 0 && search.localIndexDown) return null;
  return resultCountText(shown, total);
}
