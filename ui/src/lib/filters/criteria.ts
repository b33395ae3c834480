// Rules over filter criteria: the empty record, whether a record filters
// anything, whether two records are the same filter, and what kind of saved
// scope a record makes.

import type { ColorLabelFilter, FilterCriteria, IndexedFile, Scope, TagFilter } from '$lib/bridge';

/** No filter: every source, every type; optional parts absent. */
export function defaultCriteria(): FilterCriteria {
  return { sourceIds: [], typeFilters: [] };
}

/** A copy deep enough that changing one never changes the other. */
export function copyCriteria(c: FilterCriteria): FilterCriteria {
  return structuredClone(c);
}

export function hasColorLabelFilter(filter: ColorLabelFilter | undefined): boolean {
  if (!filter) return false;
  return filter.kind !== 'specific' || filter.labelIds.length > 0;
}

/** Whether the criteria narrow anything besides the sources they name. */
export function hasContentFilters(c: FilterCriteria): boolean {
  return (
    (c.typeFilters?.length ?? 0) > 0 ||
    c.dateRange !== undefined ||
    !!c.searchText ||
    (c.pathPrefixes?.length ?? 0) > 0 ||
    !!c.contentSearchQuery ||
    (c.tagFilter?.tagIds.length ?? 0) > 0 ||
    hasColorLabelFilter(c.colorLabelFilter)
  );
}

/** Whether the criteria narrow a listing; a listing without goes through the plain source listing. */
export function hasActiveFilters(c: FilterCriteria): boolean {
  return (c.sourceIds?.length ?? 0) > 0 || hasContentFilters(c);
}

/** Same length, and every entry of `b` found in `a` under `key`. */
function sameMembers<T>(a: readonly T[], b: readonly T[], key: (v: T) => unknown = (v) => v): boolean {
  if (a.length !== b.length) return false;
  const inA = new Set(a.map(key));
  return b.every((v) => inA.has(key(v)));
}

function sameTagFilter(a: TagFilter | undefined, b: TagFilter | undefined): boolean {
  if (!a || !b) return a === b;
  return a.mode === b.mode && sameMembers(a.tagIds, b.tagIds);
}

function sameColorLabelFilter(a: ColorLabelFilter | undefined, b: ColorLabelFilter | undefined): boolean {
  if (!a || !b) return a === b;
  if (a.kind !== b.kind) return false;
  return a.kind !== 'specific' || sameMembers(a.labelIds, (b as typeof a).labelIds);
}

/**
 * Whether two records are the same filter, so a saved scope counts as
 * unchanged. Lists compare as sets, types without regard to case; an absent
 * text is the empty text. An absent tag or colour filter differs from an
 * empty one, although neither filters anything.
 */
export function filtersEqual(a: FilterCriteria, b: FilterCriteria): boolean {
  const da = a.dateRange;
  const db = b.dateRange;
  return (
    sameMembers(a.sourceIds ?? [], b.sourceIds ?? []) &&
    sameMembers(a.typeFilters ?? [], b.typeFilters ?? [], (t) => t.toLowerCase()) &&
    (da && db ? da.preset === db.preset && da.startDate === db.startDate && da.endDate === db.endDate : da === db) &&
    (a.searchText ?? '') === (b.searchText ?? '') &&
    sameMembers(a.pathPrefixes ?? [], b.pathPrefixes ?? []) &&
    (a.contentSearchQuery ?? '') === (b.contentSearchQuery ?? '') &&
    sameTagFilter(a.tagFilter, b.tagFilter) &&
    sameColorLabelFilter(a.colorLabelFilter, b.colorLabelFilter)
  );
}

/** A bookmark is a scope of one folder of one source, narrowed by nothing that hides files by name, type or date. */
export function isBookmarkScope(scope: Pick<Scope, 'filters'>): boolean {
  const f = scope.filters;
  return (
    f.sourceIds?.length === 1 &&
    f.pathPrefixes?.length === 1 &&
    (f.typeFilters?.length ?? 0) === 0 &&
    f.dateRange === undefined &&
    !f.searchText
  );
}

export function isContentSearchScope(scope: Pick<Scope, 'filters'>): boolean {
  return !!scope.filters.contentSearchQuery;
}

/** Where a file lies as the user reads it: an archive member shows the archive and its path inside. */
export function archiveDisplayPath(file: Pick<IndexedFile, 'path' | 'archiveId' | 'archivePath'>): string {
  if (file.archiveId !== null && file.archivePath) return `${file.path} \u2192 ${file.archivePath}`;
  return file.path;
}
