// Read groups and their generations: every cancellable listing read names a
// group ("{pane}:{purpose}") and the group's generation. Raising the
// generation tells the native side to interrupt the group's older reads,
// which then fail with "READ_CANCELLED".

import { invoke } from '$lib/bridge';

export { isReadCancelled } from '$lib/bridge';

/** A pane id, or the key of a view that belongs to no pane. */
export type PaneKey = 'left' | 'right' | '__global__';

export const GLOBAL_PANE: PaneKey = '__global__';

export const paneKey = (pane: string | null | undefined): PaneKey =>
  pane === 'left' || pane === 'right' ? pane : GLOBAL_PANE;

/** "files" for the flat listing, "folder" for folder listings with their sizes and counts; other views name their own. */
export const readGroup = (pane: string | null | undefined, purpose: string): string => `${paneKey(pane)}:${purpose}`;

const generations = new Map<string, number>();

export function currentReadGeneration(group: string): number {
  return generations.get(group) ?? 0;
}

/** Raises the group's generation and interrupts its older reads, without waiting for the answer. */
export function nextReadGeneration(group: string): number {
  const gen = currentReadGeneration(group) + 1;
  generations.set(group, gen);
  invoke('cancel_reads', { group, belowGen: gen }).catch(() => {});
  return gen;
}
