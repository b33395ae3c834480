// The arithmetic of windowed lists and grids: which rows to draw for a scroll
// offset, and the offset that brings a row into view.

export type ScrollMode = 'start' | 'center' | 'end' | 'auto';

export interface ListGeometry {
  count: number;
  itemHeight: number;
  header: number;
  viewport: number;
  overscan: number;
}

export const totalHeight = (g: ListGeometry): number => g.header + g.count * g.itemHeight;

export const maxOffset = (g: ListGeometry): number => Math.max(0, totalHeight(g) - g.viewport);

export const clampOffset = (g: ListGeometry, offset: number): number => Math.max(0, Math.min(offset, maxOffset(g)));

/** The rows to draw, first to last (last −1 for none), for an offset already clamped. */
export function drawnRows(g: ListGeometry, offset: number): { first: number; last: number } {
  if (g.count === 0 || g.itemHeight <= 0) return { first: 0, last: -1 };
  const top = offset - g.header;
  const first = Math.max(0, Math.floor(top / g.itemHeight) - g.overscan);
  const last = Math.min(g.count - 1, Math.ceil((top + g.viewport) / g.itemHeight) + g.overscan);
  return { first: Math.min(first, last), last };
}

/** The offset that shows row `index` as `mode` asks, or the current offset when "auto" finds it visible. */
export function scrollTarget(g: ListGeometry, offset: number, index: number, mode: ScrollMode): number {
  const top = g.header + index * g.itemHeight;
  const bottom = top + g.itemHeight;
  let target = offset;
  if (mode === 'start') target = top - g.header;
  else if (mode === 'center') target = top - g.header - (g.viewport - g.header - g.itemHeight) / 2;
  else if (mode === 'end') target = bottom - g.viewport;
  else if (top < offset + g.header) target = top - g.header;
  else if (bottom > offset + g.viewport) target = bottom - g.viewport;
  return clampOffset(g, target);
}

export interface GridGeometry {
  count: number;
  itemsPerRow: number;
  rowHeight: number;
  viewport: number;
  overscan: number;
}

const gridAsList = (g: GridGeometry): ListGeometry => ({
  count: Math.ceil(g.count / Math.max(1, g.itemsPerRow)),
  itemHeight: g.rowHeight,
  header: 0,
  viewport: g.viewport,
  overscan: g.overscan,
});

export const gridRowCount = (g: GridGeometry): number => gridAsList(g).count;

export const gridTotalHeight = (g: GridGeometry): number => totalHeight(gridAsList(g));

export const clampGridOffset = (g: GridGeometry, offset: number): number => clampOffset(gridAsList(g), offset);

/** The rows to draw and the items they hold, first to last (last −1 for none). */
export function drawnGrid(
  g: GridGeometry,
  offset: number,
): { firstRow: number; lastRow: number; firstItem: number; lastItem: number } {
  const perRow = Math.max(1, g.itemsPerRow);
  const { first, last } = drawnRows(gridAsList(g), offset);
  if (last < 0) return { firstRow: 0, lastRow: -1, firstItem: 0, lastItem: -1 };
  return {
    firstRow: first,
    lastRow: last,
    firstItem: first * perRow,
    lastItem: Math.min(g.count - 1, (last + 1) * perRow - 1),
  };
}

export const gridScrollTarget = (g: GridGeometry, offset: number, index: number, mode: ScrollMode): number =>
  scrollTarget(gridAsList(g), offset, Math.floor(index / Math.max(1, g.itemsPerRow)), mode);
