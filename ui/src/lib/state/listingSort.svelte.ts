// The sort of open listings. Start-up seeds it with the default sort; the
// listings change it as the user sorts.

import type { SortColumn, SortDirection } from '$lib/bridge';

import { Value } from './value.svelte';

export const currentSortColumn = new Value<SortColumn>('name');
export const currentSortDirection = new Value<SortDirection>('asc');
