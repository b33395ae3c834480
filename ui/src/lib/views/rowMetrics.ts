// The measures of list rows in each density. A row is as high as the larger
// of its icon and its text block, plus both insets; lists draw it at that
// height times the font scale, plus 1 px for its bottom border.

import type { RowDensity } from '$lib/bridge';

export interface RowMetrics {
  icon: number;
  inset: number;
  gap: number;
  /** A name line of 20 px, plus a second line of 16 px except in compact. */
  text: number;
  twoLines: boolean;
}

export const ROW_METRICS: Readonly<Record<RowDensity, RowMetrics>> = {
  compact: { icon: 32, inset: 4, gap: 8, text: 20, twoLines: false },
  comfortable: { icon: 40, inset: 8, gap: 16, text: 36, twoLines: true },
  spacious: { icon: 48, inset: 12, gap: 20, text: 36, twoLines: true },
};

export const TAGS_WIDTH = 192;
export const LABEL_WIDTH = 128;
export const SIZE_WIDTH = 80;
export const MODIFIED_WIDTH = 160;
export const RIGHT_SPACE = 16;
export const NAME_INSET = 16;
export const DEPTH_INDENT = 20;
export const EXPAND_WIDTH = 20;
const NAME_TEXT_MIN = 128;

export const rowHeight = (density: RowDensity): number => {
  const m = ROW_METRICS[density];
  return Math.max(m.icon, m.text) + 2 * m.inset;
};

/** The height a list draws a row at, border included. */
export const listRowHeight = (density: RowDensity, fontScale: number): number =>
  Math.round(rowHeight(density) * fontScale) + 1;

export function nameColumnMinWidth(density: RowDensity, withExpandControl: boolean): number {
  const m = ROW_METRICS[density];
  return NAME_INSET + (withExpandControl ? EXPAND_WIDTH + m.gap : 0) + m.icon + m.gap + NAME_TEXT_MIN;
}

/**
 * The narrowest a row gets before the list scrolls sideways: the name and
 * the size. Tags and label take only the room they need, and a narrow list
 * leaves out the date, then tags and label (the rows' container rules).
 */
export function rowMinWidth(density: RowDensity, withExpandControl: boolean): number {
  const m = ROW_METRICS[density];
  return nameColumnMinWidth(density, withExpandControl) + 4 * m.gap + SIZE_WIDTH + RIGHT_SPACE;
}
