// Where the tour's card goes beside the element it points at: on the
// preferred side, falling through right, left, bottom and top when a side
// would leave the window, then kept inside the window's margins.

import type { CardPosition } from './steps';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

/** A card placed by its top-left corner, or centred on a point. */
export type CardPlacement = { kind: 'beside'; left: number; top: number } | { kind: 'centred'; x: number; y: number };

/** Space left open around the target, so that it stays visible and clickable. */
export const HIGHLIGHT_GAP = 8;
const CARD_DISTANCE = 12;
const OFFSET = HIGHLIGHT_GAP + CARD_DISTANCE;
export const CARD_WIDTH = 320;
/** The card's height as placement assumes it. */
const CARD_HEIGHT = 200;
const MARGIN = 16;

const FALL_THROUGH: readonly CardPosition[] = ['right', 'left', 'bottom', 'top'];

interface Candidate {
  left: number;
  top: number;
  fits: boolean;
}

function candidate(position: CardPosition, t: Box, win: WindowSize): Candidate {
  const beside = { top: (t.top + t.bottom) / 2 - CARD_HEIGHT / 2 };
  const below = { left: (t.left + t.right) / 2 - CARD_WIDTH / 2 };
  switch (position) {
    case 'right': {
      const left = t.right + OFFSET;
      return { left, ...beside, fits: left + CARD_WIDTH + MARGIN <= win.width };
    }
    case 'left': {
      const left = t.left - OFFSET - CARD_WIDTH;
      return { left, ...beside, fits: left >= MARGIN };
    }
    case 'bottom': {
      const top = t.bottom + OFFSET;
      return { top, ...below, fits: top + CARD_HEIGHT + MARGIN <= win.height };
    }
    case 'top':
      return { top: t.top - OFFSET - CARD_HEIGHT, ...below, fits: true };
  }
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

/** The card's place for a target box (none: centred in the window). */
export function placeCard(target: Box | null, preferred: CardPosition, win: WindowSize): CardPlacement {
  if (!target) return { kind: 'centred', x: Math.round(win.width / 2), y: Math.round(win.height / 2) };
  let chosen: Candidate | null = null;
  for (const position of FALL_THROUGH.slice(FALL_THROUGH.indexOf(preferred))) {
    chosen = candidate(position, target, win);
    if (chosen.fits) break;
  }
  const { left, top } = chosen!;
  return {
    kind: 'beside',
    left: Math.round(clamp(left, MARGIN, win.width - CARD_WIDTH - MARGIN)),
    top: Math.round(clamp(top, MARGIN, win.height - CARD_HEIGHT - MARGIN)),
  };
}

/** The four dimmed rectangles around a target enlarged by the gap: above, below, left and right of it. */
export function dimRectangles(target: Box, win: WindowSize): Box[] {
  const hole = {
    left: Math.max(0, target.left - HIGHLIGHT_GAP),
    top: Math.max(0, target.top - HIGHLIGHT_GAP),
    right: Math.min(win.width, target.right + HIGHLIGHT_GAP),
    bottom: Math.min(win.height, target.bottom + HIGHLIGHT_GAP),
  };
  return [
    { left: 0, top: 0, right: win.width, bottom: hole.top },
    { left: 0, top: hole.bottom, right: win.width, bottom: win.height },
    { left: 0, top: hole.top, right: hole.left, bottom: hole.bottom },
    { left: hole.right, top: hole.top, right: win.width, bottom: hole.bottom },
  ];
}
