// What a pane's file view is given: the source its tab shows and the path it
// lists that source from.

import type { FilterCriteria } from '$lib/bridge';
import { findSource, sourcePathOf } from '$lib/state/sources.svelte';
import type { TabState } from '$lib/state/tabTypes';

export function tabSourceId(state: TabState | null): number | null {
  return state?.location.type === 'source' ? state.location.sourceId : null;
}

/** The source's own path; without a source, that of the one source the filters name. */
export function tabSourcePath(sourceId: number | null, filters: FilterCriteria | undefined): string | null {
  if (sourceId !== null) return sourcePathOf(findSource(sourceId));
  const only = filters?.sourceIds?.length === 1 ? filters.sourceIds[0] : null;
  return only === null ? null : sourcePathOf(findSource(only));
}
