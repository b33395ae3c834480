// Whose drag a window drag event belongs to. The window reports every drag
// of files over it, also files this page dragged out itself and now brings
// back ("own"), and the tail of the page's own drags ("ignore").

import type { OsDragOut } from '$lib/state/dragState.svelte';

export type WindowDragClass = 'own' | 'ignore' | 'external';

export interface DragMoment {
  /** The record of files the page dragged out of the window, when still fresh. */
  osDragOut: OsDragOut | null;
  /** An internal drag is running and is not stale. */
  internalDragActive: boolean;
  /** An internal drag ended less than 300 ms ago. */
  gracePeriod: boolean;
}

function samePaths(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(b);
  return a.every((p) => set.has(p));
}

/** `paths` is null for events that carry none (over, leave). */
export function classifyWindowDrag(paths: readonly string[] | null, moment: DragMoment): WindowDragClass {
  const record = moment.osDragOut;
  if (record && paths && paths.length > 0 && samePaths(paths, record.paths)) return 'own';
  if (moment.internalDragActive || moment.gracePeriod) return 'ignore';
  if (record && (!paths || paths.length === 0)) return 'own';
  return 'external';
}
