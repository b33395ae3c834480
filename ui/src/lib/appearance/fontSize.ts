import type { FontSize } from '$lib/bridge';

/** The root font size in pixels of each font-size preference. */
export const FONT_SIZE_PX: Readonly<Record<FontSize, number>> = { small: 13, medium: 16, large: 18, xlarge: 20 };

/** The pixel size of a preference; an unknown value counts as medium. */
export function fontSizePx(size: string): number {
  return Object.hasOwn(FONT_SIZE_PX, size) ? FONT_SIZE_PX[size as FontSize] : FONT_SIZE_PX.medium;
}
