// What the filter bar's controls show and what a click on them makes of the
// criteria, as plain functions over records.

import {
  pathSeparators,
  type ColorLabel,
  type ColorLabelFilter,
  type DateRange,
  type RelativeDatePreset,
  type TagFilterMode,
} from '$lib/bridge';
import { formatDateRange } from '$lib/format';

export const DATE_PRESETS: ReadonlyArray<{ preset: Exclude<RelativeDatePreset, 'custom_range'>; label: string }> = [
  { preset: 'last7_days', label: 'Last 7 days' },
  { preset: 'last14_days', label: 'Last 2 weeks' },
  { preset: 'last30_days', label: 'Last 30 days' },
  { preset: 'this_month', label: 'This month' },
  { preset: 'last_month', label: 'Last month' },
  { preset: 'last3_months', label: 'Last 3 months' },
  { preset: 'last6_months', label: 'Last 6 months' },
  { preset: 'last_year', label: 'Last year' },
];

export function dateButtonLabel(range: DateRange | undefined): string {
  if (!range) return 'Date';
  if (range.preset === 'custom_range' && range.startDate !== undefined && range.endDate !== undefined)
    return formatDateRange(range.startDate, range.endDate);
  return DATE_PRESETS.find((p) => p.preset === range.preset)?.label ?? 'Custom';
}

const DAY_END = 86399;

/** Local midnight of the first day to the last second of the last day. */
export function customRange(first: Date, last: Date): DateRange {
  const midnight = (d: Date) => Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 1000);
  return { preset: 'custom_range', startDate: midnight(first), endDate: midnight(last) + DAY_END };
}

/** The extensions offered for the typed text: not chosen yet, containing it, in the list's order. */
export function typeSuggestions(available: readonly string[], chosen: readonly string[], typed: string): string[] {
  const needle = typed.toLowerCase();
  return available.filter((ext) => !chosen.includes(ext) && ext.toLowerCase().includes(needle));
}

/** What Enter adds: the highlighted entry, or the first one when it is what was typed. */
export function typeToAdd(suggestions: readonly string[], highlighted: number, typed: string): string | null {
  if (highlighted >= 0 && highlighted < suggestions.length) return suggestions[highlighted];
  const first = suggestions[0];
  return first !== undefined && first.toLowerCase() === typed.trim().toLowerCase() ? first : null;
}

/** The tag ids after a click on one: appended when absent, removed when present. */
export function toggledTags(ids: readonly number[], id: number): number[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

export type TagFilterChange = { type: 'clear' } | { type: 'set'; tagIds: number[]; mode: TagFilterMode };

export function tagToggleChange(ids: readonly number[], id: number, mode: TagFilterMode): TagFilterChange {
  const next = toggledTags(ids, id);
  return next.length ? { type: 'set', tagIds: next, mode } : { type: 'clear' };
}

export function colorLabelTriggerText(filter: ColorLabelFilter | undefined, labels: readonly ColorLabel[]): string {
  if (!filter) return 'Label';
  if (filter.kind === 'any') return 'Any label';
  if (filter.kind === 'none') return 'Unlabeled';
  if (filter.labelIds.length === 0) return 'Label';
  if (filter.labelIds.length === 1) return labels.find((l) => l.id === filter.labelIds[0])?.name ?? 'Label';
  return `${filter.labelIds.length} labels`;
}

/** "Any label" and "Unlabeled": a second click takes the filter off. */
export function kindChipChange(filter: ColorLabelFilter | undefined, kind: 'any' | 'none'): ColorLabelFilter | null {
  return filter?.kind === kind ? null : { kind };
}

/** A label chip: toggles the label; after "Any label" or "Unlabeled" it starts a list of its own. */
export function labelChipChange(filter: ColorLabelFilter | undefined, labelId: number): ColorLabelFilter | null {
  const ids = filter?.kind === 'specific' ? filter.labelIds : [];
  const next = ids.includes(labelId) ? ids.filter((x) => x !== labelId) : [...ids, labelId];
  return next.length ? { kind: 'specific', labelIds: next } : null;
}

export function isLabelChipActive(filter: ColorLabelFilter | undefined, labelId: number): boolean {
  return filter?.kind === 'specific' && filter.labelIds.includes(labelId);
}

const DRIVE_PATH = /^[A-Za-z]:[\\/]/;

/** Why a typed path filter is refused, or null when it may be added. */
export function pathPrefixRefusal(text: string, singleLocalRoot: string | null): string | null {
  if (!text.startsWith('/') && !DRIVE_PATH.test(text)) return 'Please enter a valid absolute path';
  if (singleLocalRoot !== null && !text.startsWith(singleLocalRoot)) return 'Path must be within the current source';
  return null;
}

/** The last non-empty component of a path, or the whole text when there is none. */
export function lastPathComponent(path: string, linux?: boolean): string {
  return path.split(pathSeparators(linux)).filter(Boolean).pop() ?? path;
}

/** What an empty listing says: a name query that finds nothing (or is unfinished) is named, not the source. */
export function emptyListingText(searchText: string | undefined): string {
  return searchText?.trim() ? `No files match '${searchText}'` : 'No files in this source';
}

export const fileCountText = (n: number): string => (n === 1 ? '1 file' : `${n} files`);

/** The warning under the name field: only for a set query that is incomplete or malformed. */
export function validityWarning(
  searchText: string | undefined,
  validity: { state: string; message: string | null },
): string | null {
  if (!searchText) return null;
  if (validity.state === 'malformed') return validity.message ?? 'Invalid query';
  if (validity.state === 'incomplete') return validity.message ?? 'Keep typing to complete your query';
  return null;
}
