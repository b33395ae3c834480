import { describe, expect, it } from 'vitest';

import { listRowHeight, nameColumnMinWidth, rowHeight, rowMinWidth } from './rowMetrics';
import {
  clampOffset,
  drawnGrid,
  drawnRows,
  gridScrollTarget,
  maxOffset,
  scrollTarget,
  totalHeight,
  type ListGeometry,
} from './virtualWindow';

const list = (extra: Partial<ListGeometry> = {}): ListGeometry => ({
  count: 100_000,
  itemHeight: 57,
  header: 30,
  viewport: 600,
  overscan: 10,
  ...extra,
});

describe('list windowing', () => {
  it('draws at most the visible rows plus the overscan at the end of a long list', () => {
    const g = list();
    expect(totalHeight(g)).toBe(100_000 * 57 + 30);
    const end = clampOffset(g, Number.MAX_SAFE_INTEGER);
    expect(end).toBe(maxOffset(g));
    const { first, last } = drawnRows(g, end);
    expect(last).toBe(99_999);
    expect(last - first + 1).toBeLessThanOrEqual(Math.ceil(600 / 57) + 20);
  });

  it.each<[string, number, number, number]>([
    // name, offset, rows in view start at, first drawn
    ['the top', 0, 0, 0],
    ['inside the header', 20, 0, 0],
    ['a middle row', 30 + 500 * 57, 500, 490],
  ])('draws from the overscan before %s', (_name, offset, _visible, first) => {
    expect(drawnRows(list(), offset).first).toBe(first);
  });

  it('draws nothing for an empty list', () => {
    expect(drawnRows(list({ count: 0 }), 0)).toEqual({ first: 0, last: -1 });
  });

  it('moves a list that shrank below its offset back to its new end', () => {
    const tall = list({ count: 1000, header: 0 });
    const bottom = maxOffset(tall);
    const short = list({ count: 10, header: 0 });
    expect(clampOffset(short, bottom)).toBe(0);
    const eleven = list({ count: 20, header: 0, viewport: 570 });
    expect(clampOffset(eleven, bottom)).toBe(20 * 57 - 570);
  });

  it.each<[string, number, number, Parameters<typeof scrollTarget>[3], number]>([
    // name, offset, index, mode, target
    ['auto leaves a fully visible row', 0, 3, 'auto', 0],
    ['auto brings a row below to the bottom edge', 0, 20, 'auto', 30 + 21 * 57 - 600],
    ['auto brings a row above to just under the header', 57 * 50, 10, 'auto', 570],
    ['start puts the row under the header', 0, 100, 'start', 5700],
    ['end puts the row at the bottom', 0, 100, 'end', 30 + 101 * 57 - 600],
    ['center centres it in the rows area', 0, 100, 'center', 5700 - (600 - 30 - 57) / 2],
    ['start before the top is clamped', 0, 0, 'center', 0],
  ])('%s', (_name, offset, index, mode, target) => {
    expect(scrollTarget(list(), offset, index, mode)).toBe(target);
  });
});

describe('grid windowing', () => {
  const grid = { count: 103, itemsPerRow: 5, rowHeight: 200, viewport: 500, overscan: 3 };

  it('hands the renderer the cards of the drawn rows', () => {
    expect(drawnGrid(grid, 0)).toEqual({ firstRow: 0, lastRow: 6, firstItem: 0, lastItem: 34 });
    expect(drawnGrid(grid, 20 * 200)).toEqual({ firstRow: 17, lastRow: 20, firstItem: 85, lastItem: 102 });
    expect(drawnGrid({ ...grid, count: 0 }, 0).lastItem).toBe(-1);
  });

  it('scrolls by the row that holds the card', () => {
    expect(gridScrollTarget(grid, 0, 14, 'auto')).toBe(100);
    expect(gridScrollTarget(grid, 0, 4, 'auto')).toBe(0);
  });
});

describe('row metrics', () => {
  it.each<['compact' | 'comfortable' | 'spacious', number, number, number, number, number]>([
    ['compact', 40, 212, 184, 340, 312],
    ['comfortable', 56, 236, 200, 396, 360],
    ['spacious', 72, 252, 212, 428, 388],
  ])('%s', (density, height, nameWith, nameWithout, rowWith, rowWithout) => {
    expect(rowHeight(density)).toBe(height);
    expect(nameColumnMinWidth(density, true)).toBe(nameWith);
    expect(nameColumnMinWidth(density, false)).toBe(nameWithout);
    expect(rowMinWidth(density, true)).toBe(rowWith);
    expect(rowMinWidth(density, false)).toBe(rowWithout);
  });

  it('scales with the font and adds the border', () => {
    expect(listRowHeight('comfortable', 1)).toBe(57);
    expect(listRowHeight('comfortable', 20 / 16)).toBe(71);
    expect(listRowHeight('compact', 13 / 16)).toBe(34);
  });
});
