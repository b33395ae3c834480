// The hit last selected in the search results, for the preview pane and the edit commands.

import type { SearchResultRow } from '$lib/search/results';

import { Value } from '$lib/state/value.svelte';

export const selectedSearchHit = new Value<SearchResultRow | null>(null);
