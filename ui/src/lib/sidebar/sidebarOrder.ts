// Numbers and orders of the sidebar's rows.

import type { Scope } from '$lib/bridge';

/** The placeholder a drag zone puts among its items has no numeric id. */
export const droppedScopes = (items: Scope[]): Scope[] => items.filter((s) => typeof s.id === 'number');

/** Every scope's display order, bookmarks first, numbered from 1 without gaps. */
export function scopeOrders(
  bookmarks: readonly Scope[],
  saved: readonly Scope[],
): Array<{ scopeId: number; order: number }> {
  return [...bookmarks, ...saved].map((s, i) => ({ scopeId: s.id, order: i + 1 }));
}

export const clampWidth = (w: number) => Math.max(200, Math.min(400, w));
