// Rules over filter criteria: the empty record, and whether a record filters
// anything at all.

import type { ColorLabelFilter, FilterCriteria } from '$lib/bridge';

/** No filter: every source, every type; optional parts absent. */
export function defaultCriteria(): FilterCriteria {
  return { sourceIds: [], typeFilters: [] };
}

export function hasColorLabelFilter(filter: ColorLabelFilter | undefined): boolean {
  if (!filter) return false;
  return filter.kind !== 'specific' || filter.labelIds.length > 0;
}

/** Whether the criteria narrow a listing; a listing without goes through the plain source listing. */
export function hasActiveFilters(c: FilterCriteria): boolean {
  return (
    (c.sourceIds?.length ?? 0) > 0 ||
    (c.typeFilters?.length ?? 0) > 0 ||
    c.dateRange !== undefined ||
    !!c.searchText ||
    (c.pathPrefixes?.length ?? 0) > 0 ||
    !!c.contentSearchQuery ||
    (c.tagFilter?.tagIds.length ?? 0) > 0 ||
    hasColorLabelFilter(c.colorLabelFilter)
  );
}

/** A copy deep enough that changing one never changes the other. */
export function copyCriteria(c: FilterCriteria): FilterCriteria {
  return structuredClone(c);
}
