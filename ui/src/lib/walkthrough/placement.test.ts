import { describe, expect, it } from 'vitest';

import { dimRectangles, placeCard, type Box } from './placement';
import type { CardPosition } from './steps';

const WINDOW = { width: 1200, height: 800 };
const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe('the tour card beside its target', () => {
  const cases: Array<{ what: string; target: Box; preferred: CardPosition; left: number; top: number }> = [
    { what: 'right of a sidebar block', target: box(0, 100, 250, 200), preferred: 'right', left: 270, top: 100 },
    {
      what: 'left of a target near the right edge',
      target: box(1000, 300, 100, 40),
      preferred: 'right',
      left: 660,
      top: 220,
    },
    {
      what: 'below a target, centred under it',
      target: box(400, 50, 200, 30),
      preferred: 'bottom',
      left: 340,
      top: 100,
    },
    {
      what: 'above a target near the bottom',
      target: box(400, 700, 200, 40),
      preferred: 'bottom',
      left: 340,
      top: 480,
    },
    // A step that prefers the bottom never goes to a side, however little room there is.
    {
      what: 'above, not beside, a tall target',
      target: box(500, 20, 100, 760),
      preferred: 'bottom',
      left: 390,
      top: 16,
    },
    {
      what: 'below when neither side has room',
      target: box(10, 100, 1180, 40),
      preferred: 'right',
      left: 440,
      top: 160,
    },
    { what: 'inside the margins at the top left', target: box(0, 0, 40, 30), preferred: 'right', left: 60, top: 16 },
    { what: 'inside the margins at the right', target: box(1150, 10, 40, 20), preferred: 'bottom', left: 864, top: 50 },
    { what: 'on whole pixels', target: box(500.4, 100.5, 33.3, 20.1), preferred: 'bottom', left: 357, top: 141 },
  ];

  it.each(cases)('$what', ({ target, preferred, left, top }) => {
    expect(placeCard(target, preferred, WINDOW)).toEqual({ kind: 'beside', left, top });
  });

  it('centres the card in the window without a target', () => {
    expect(placeCard(null, 'bottom', { width: 1001, height: 700 })).toEqual({ kind: 'centred', x: 501, y: 350 });
  });
});

describe('the dimmed layer', () => {
  it('leaves the target and 8 px around it open, and nothing outside the window', () => {
    expect(dimRectangles(box(100, 200, 50, 40), WINDOW)).toEqual([
      { left: 0, top: 0, right: 1200, bottom: 192 },
      { left: 0, top: 248, right: 1200, bottom: 800 },
      { left: 0, top: 192, right: 92, bottom: 248 },
      { left: 158, top: 192, right: 1200, bottom: 248 },
    ]);
    expect(dimRectangles(box(0, 0, 1200, 30), WINDOW)[0]).toEqual({ left: 0, top: 0, right: 1200, bottom: 0 });
  });
});
