// What a content search covers: the root folders of the local sources among
// the given ones (all local sources when none are given), and the type
// filters as extensions.

import { isLocalSource, isNetworkSource, type FilterCriteria, type Source } from '$lib/bridge';

export interface SearchScope {
  scopePaths: string[];
  extensions: string[] | null;
  sourceIds: number[] | null;
}

export function searchScope(
  sourceIds: readonly number[],
  typeFilters: readonly string[],
  sources: readonly Source[],
): SearchScope {
  const local = sources.filter(isLocalSource);
  const scopePaths =
    sourceIds.length === 0
      ? local.map((s) => s.path)
      : sourceIds.flatMap((id) => local.filter((s) => s.id === id).map((s) => s.path));
  return {
    scopePaths,
    extensions: typeFilters.length ? typeFilters.map((t) => t.toLowerCase()) : null,
    sourceIds: sourceIds.length ? [...sourceIds] : null,
  };
}

export const NETWORK_CONTENT_SEARCH_REASON =
  'Searching inside files isn\u2019t available on network sources \u2014 their files aren\u2019t stored on this computer, and network protocols have no server-side content search. Filename search still works.';

export interface ContentSearchSupport {
  supported: boolean;
  reason: string | null;
}

/**
 * Content search needs a source whose files are on this computer or whose
 * provider searches them: it is refused only when every source in question
 * is a network share.
 */
export function contentSearchSupport(
  criteria: Pick<FilterCriteria, 'sourceIds'>,
  currentSourceId: number | null,
  sources: readonly Source[],
): ContentSearchSupport {
  const ids = criteria.sourceIds?.length ? criteria.sourceIds : currentSourceId !== null ? [currentSourceId] : [];
  const effective = ids.flatMap((id) => sources.filter((s) => s.id === id));
  if (effective.length === 0 || effective.some((s) => !isNetworkSource(s))) return { supported: true, reason: null };
  return { supported: false, reason: NETWORK_CONTENT_SEARCH_REASON };
}
