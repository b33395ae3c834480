// A move that takes items out of their source into another one (a local
// folder onto a share, a drive's files into a local folder, one local source
// into another) removes the originals where they were: the user confirms it
// first, whichever gesture started it.

import type { Destination, Source } from '$lib/bridge';
import { crossSourceStore, type CrossSourceQuestion } from '$lib/state/conflicts.svelte';
import { sources } from '$lib/state/sources.svelte';
import { shownPath } from '$lib/views/folderLocation';

import { destinationName } from './destinations';

/** What a moved item says of where it lies: remote items and folders name their source, local files give 0. */
export interface MovedItem {
  sourceId?: number;
  path: string;
}

const within = (path: string, folder: string) => {
  const root = folder.replace(/\/+$/, '');
  return path === root || path.startsWith(`${root}/`);
};

/** The local source whose folder holds the path (the innermost one). */
function localSourceHolding(path: string, all: readonly Source[]): Source | null {
  let best: Source | null = null;
  for (const s of all)
    if (
      s.type === 'local' &&
      within(path, s.path) &&
      (!best || (best.type === 'local' && s.path.length > best.path.length))
    )
      best = s;
  return best;
}

function ownerOf(item: MovedItem, all: readonly Source[]): Source | null {
  if (item.sourceId) return all.find((s) => s.id === item.sourceId) ?? null;
  return localSourceHolding(item.path, all);
}

/** The source a destination lies in. */
export function sourceOfDestination(destination: Destination, all: readonly Source[]): Source | null {
  switch (destination.type) {
    case 'network':
      return all.find((s) => s.id === destination.sourceId) ?? null;
    case 'cloud':
      return (
        all.find(
          (s) => s.type === 'cloud' && s.accountId === destination.accountId && s.provider === destination.provider,
        ) ?? null
      );
    case 'local':
      return localSourceHolding(destination.path, all);
  }
}

export interface MovedItems {
  files: readonly MovedItem[];
  folders: readonly MovedItem[];
}

/** The question to ask before moving the items there, or null when none of them leaves its source. */
export function crossSourceQuestion(
  moved: MovedItems,
  destination: Destination,
  all: readonly Source[],
): CrossSourceQuestion | null {
  const items = [...moved.files, ...moved.folders];
  const target = sourceOfDestination(destination, all);
  const owners = items.map((item) => ownerOf(item, all));
  if (target && owners.every((owner) => owner?.id === target.id)) return null;
  const sourceNames = [...new Set(owners.map((owner) => owner?.name ?? 'Unknown'))];
  const counts = { fileCount: moved.files.length, folderCount: moved.folders.length };
  const folder = shownPath(destinationName(destination));
  // A drive's or share's root has no folder name of its own ("" or "/"): the source is the place.
  const place = folder.replace(/\/+$/, '') === '' ? (target?.name ?? 'the destination') : folder;
  return {
    sourceNames,
    destinationType: destination.type,
    destinationName: place,
    ...counts,
  };
}

/**
 * Asks before a move leaves the items' sources: false when the user refused,
 * true when they agreed or nothing leaves its source.
 */
export async function confirmMoveBetweenSources(moved: MovedItems, destination: Destination): Promise<boolean> {
  const question = crossSourceQuestion(moved, destination, sources.current);
  return question ? crossSourceStore.requestConfirmation(question) : true;
}
