// Per-tab notes the views act on once their rows show up: a file to scroll
// into view (set by operations that create files) and the successor to
// select after a deletion.

import { SvelteMap } from 'svelte/reactivity';

import type { DeletionSuccessorIntent } from '$lib/views/deleteSuccessor';

const reveals = new SvelteMap<string, number>();

export function setPendingReveal(tabId: string, fileId: number): void {
  reveals.set(tabId, fileId);
}

export const peekPendingReveal = (tabId: string): number | null => reveals.get(tabId) ?? null;

export function takePendingReveal(tabId: string): number | null {
  const id = reveals.get(tabId) ?? null;
  reveals.delete(tabId);
  return id;
}

const successors = new SvelteMap<string, DeletionSuccessorIntent>();

/** An intent without candidates is never stored. */
export function setDeletionSuccessor(tabId: string, intent: DeletionSuccessorIntent): void {
  if (intent.candidates.length > 0) successors.set(tabId, intent);
}

export const deletionSuccessorOf = (tabId: string): DeletionSuccessorIntent | null => successors.get(tabId) ?? null;

export function dropDeletionSuccessor(tabId: string): void {
  successors.delete(tabId);
}
