import { expect, it } from 'vitest';

import { cardsPerRow, rowPitch } from './gridGeometry';

it.each([
  [700, 128, 5],
  [1400, 128, 10],
  [60, 128, 1],
  [700, 256, 2],
  [700, 80, 8],
])('a grid %i px wide holds %i px cards %i to a row', (width, edge, perRow) =>
  expect(cardsPerRow(width, edge)).toBe(perRow),
);

it('rows are the card, its name and the gap apart', () => expect(rowPitch(128)).toBe(176));
