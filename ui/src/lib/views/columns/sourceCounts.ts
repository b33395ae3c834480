// The file counts per source that a location over several sources shows
// with active filters; none when they cannot be had.

import { classifyFailure, invoke, type FilterCriteria } from '$lib/bridge';
import { nextReadGeneration, readGroup } from '$lib/listing/readGroups';

export async function loadSourceCounts(
  pane: string | null,
  filters: FilterCriteria,
): Promise<Record<string, number> | null> {
  const cancelGroup = readGroup(pane, 'folder');
  try {
    return await invoke('get_filtered_counts_by_source', {
      filters,
      showHidden: false,
      cancelGroup,
      cancelGen: nextReadGeneration(cancelGroup),
    });
  } catch (failure) {
    if (classifyFailure(failure).type !== 'readCancelled') console.error('Failed to count files by source:', failure);
    return null;
  }
}
