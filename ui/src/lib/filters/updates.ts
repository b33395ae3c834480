// The changes the filter controls make to a criteria record, as pure
// functions: each takes the current record and answers a new one, or the
// same record when nothing changes.

import type { ColorLabelFilter, DateRange, FilterCriteria, TagFilter } from '$lib/bridge';

/** A text without a non-blank character is no name query at all. */
export const isBlank = (text: string | null | undefined): boolean => !text || text.trim() === '';

/** Optional keys are left out of the record rather than set to undefined. */
function without<K extends keyof FilterCriteria>(c: FilterCriteria, key: K): FilterCriteria {
  const next = { ...c };
  delete next[key];
  return next;
}

function withOptional<K extends keyof FilterCriteria>(
  c: FilterCriteria,
  key: K,
  value: FilterCriteria[K],
): FilterCriteria {
  return value === undefined || value === null ? without(c, key) : { ...c, [key]: value };
}

export const setSources = (c: FilterCriteria, ids: number[]): FilterCriteria => ({ ...c, sourceIds: [...ids] });

/** The criteria without a source that is gone; the same record when they did not name it. */
export function withoutSource(c: FilterCriteria, id: number): FilterCriteria {
  const ids = c.sourceIds ?? [];
  return ids.includes(id) ? { ...c, sourceIds: ids.filter((x) => x !== id) } : c;
}

export function toggleSource(c: FilterCriteria, id: number): FilterCriteria {
  const ids = c.sourceIds ?? [];
  return { ...c, sourceIds: ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id] };
}

export const setTypes = (c: FilterCriteria, types: string[]): FilterCriteria => ({ ...c, typeFilters: [...types] });

export const setDate = (c: FilterCriteria, range: DateRange | null | undefined): FilterCriteria =>
  withOptional(c, 'dateRange', range ? { ...range } : undefined);

/** The query is kept as typed, but never as a blank text; the same query leaves the record as it is. */
export function setSearch(c: FilterCriteria, text: string | null | undefined): FilterCriteria {
  const query = isBlank(text) ? undefined : (text as string);
  return query === c.searchText ? c : withOptional(c, 'searchText', query);
}

/** Answers the record unchanged when the prefix is already there. */
export function addPrefix(c: FilterCriteria, path: string): FilterCriteria {
  const prefixes = c.pathPrefixes ?? [];
  if (prefixes.includes(path)) return c;
  return { ...c, pathPrefixes: [...prefixes, path] };
}

export function removePrefix(c: FilterCriteria, path: string): FilterCriteria {
  const rest = (c.pathPrefixes ?? []).filter((p) => p !== path);
  return withOptional(c, 'pathPrefixes', rest.length > 0 ? rest : undefined);
}

export const setTags = (c: FilterCriteria, filter: TagFilter): FilterCriteria => ({
  ...c,
  tagFilter: { tagIds: [...filter.tagIds], mode: filter.mode },
});

export const clearTags = (c: FilterCriteria): FilterCriteria => without(c, 'tagFilter');

export const setColorLabels = (c: FilterCriteria, filter: ColorLabelFilter): FilterCriteria => ({
  ...c,
  colorLabelFilter: structuredClone(filter),
});

export const clearColorLabels = (c: FilterCriteria): FilterCriteria => without(c, 'colorLabelFilter');

/**
 * A filter chosen while a tab shows one source narrows that source: an empty
 * source list becomes the shown source.
 */
export function withSourceDefault(c: FilterCriteria, shownSourceId: number | null): FilterCriteria {
  if ((c.sourceIds?.length ?? 0) > 0 || shownSourceId === null) return c;
  return { ...c, sourceIds: [shownSourceId] };
}
