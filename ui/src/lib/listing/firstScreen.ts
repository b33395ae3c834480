// A large folder reaches the screen in two reads of the same listing: first
// with only its first files, which cross the bridge and are drawn at once,
// then whole. A folder whose first read holds fewer files than were asked
// for is already whole, so small folders are read once.

import type { FolderContents } from '$lib/bridge';

/** More file rows than one screen of any view shows. */
export const FIRST_SCREEN_FILES = 150;

/** Resolves once the next frame has been painted. */
export function afterNextPaint(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
}

/**
 * Reads a folder through `read` (given the number of first files, or none
 * for the whole listing), handing the first screen to `onFirstScreen`. The
 * whole listing is asked for once that screen is painted, so that taking in
 * its reply cannot hold the first frame back. Answers the whole listing;
 * nothing more is read once `isStale` says the listing was superseded (then
 * null).
 */
export async function readFolderFirstScreenFirst(
  read: (firstFiles?: number) => Promise<FolderContents>,
  onFirstScreen: (contents: FolderContents) => void,
  isStale: () => boolean,
  painted: () => Promise<void> = afterNextPaint,
): Promise<FolderContents | null> {
  const first = await read(FIRST_SCREEN_FILES);
  if (isStale()) return null;
  if (first.files.length < FIRST_SCREEN_FILES) return first;
  onFirstScreen(first);
  await painted();
  if (isStale()) return null;
  const whole = await read();
  return isStale() ? null : whole;
}
