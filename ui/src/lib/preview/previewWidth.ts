// The preview pane's width rule, shared by the saved preference and the pane
// layout: the file list beside it keeps 240 px and the divider 4 px.

export const PREVIEW_WIDTH_MIN = 200;
export const PREVIEW_WIDTH_MAX = 10000;
export const PREVIEW_WIDTH_DEFAULT = 350;
const LIST_MIN = 240;
const DIVIDER = 4;

/** `width` kept within the limits, and within `areaWidth` when it is given. */
export function clampPreviewWidth(width: number, areaWidth?: number): number {
  const limit =
    areaWidth === undefined
      ? PREVIEW_WIDTH_MAX
      : Math.min(PREVIEW_WIDTH_MAX, Math.max(PREVIEW_WIDTH_MIN, areaWidth - LIST_MIN - DIVIDER));
  return Math.max(PREVIEW_WIDTH_MIN, Math.min(limit, width));
}
