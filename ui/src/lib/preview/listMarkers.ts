// The markers of a document's list items: numbers for ordered items, one
// counter per nesting level, bullets by level for the others.

import type { DocxParagraphStyle } from '$lib/bridge/records/previews';

const BULLETS = ['•', '◦'];
const DEEP_BULLET = '▪';

export const bulletOf = (level: number): string => BULLETS[level] ?? DEEP_BULLET;

const isOrderedAt = (style: DocxParagraphStyle | null, level: number): boolean =>
  style?.type === 'listItem' && style.ordered && style.level === level;

/**
 * One marker per paragraph, null for paragraphs that are not list items.
 * An ordered item continues its level's count only right after another
 * ordered item of that level; anything else in between starts it at 1
 * again, and a plain paragraph clears every level.
 */
export function listMarkers(styles: DocxParagraphStyle[]): Array<string | null> {
  const counters = new Map<number, number>();
  let previous: DocxParagraphStyle | null = null;
  return styles.map((style) => {
    let marker: string | null = null;
    if (style.type !== 'listItem') counters.clear();
    else if (!style.ordered) marker = bulletOf(style.level);
    else {
      const count: number = (isOrderedAt(previous, style.level) ? (counters.get(style.level) ?? 0) : 0) + 1;
      counters.set(style.level, count);
      marker = `${count}.`;
    }
    previous = style;
    return marker;
  });
}

/** A heading level the views can draw: 1 to 6. */
export const headingLevel = (level: number): number => Math.min(6, Math.max(1, Math.round(level) || 1));
