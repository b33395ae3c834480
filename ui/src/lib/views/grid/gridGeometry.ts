// Where the grid's cards go: squares of the card edge over a 40 px name
// area, 8 px apart, as many to a row as the grid's width holds.

export const CARD_NAME_HEIGHT = 40;
export const CARD_GAP = 8;
export const DEFAULT_CARD_EDGE = 128;

export const cardsPerRow = (gridWidth: number, edge: number): number =>
  Math.max(1, Math.floor((gridWidth + CARD_GAP) / (edge + CARD_GAP)));

export const rowPitch = (edge: number): number => edge + CARD_NAME_HEIGHT + CARD_GAP;
