// Local sources some of whose folders the system's limit of file watches
// leaves unwatched (their changes show at the next refresh), by source id;
// a source leaves the map once every folder is watched again.

import { Value } from './value.svelte';

export const unwatchedFolders = new Value<ReadonlyMap<number, number>>(new Map());

export function noteWatchLimit(sourceId: number, count: number): void {
  const next = new Map(unwatchedFolders.current);
  if (count > 0) next.set(sourceId, count);
  else next.delete(sourceId);
  unwatchedFolders.current = next;
}
