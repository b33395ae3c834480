import { describe, expect, it } from 'vitest';

import { clampPreviewWidth } from './previewWidth';

describe('the preview width rule', () => {
  it.each([
    [50, undefined, 200],
    [20000, undefined, 10000],
    [500, 600, 356],
    [500, 300, 200],
    [300, 2000, 300],
  ])('%i within an area of %s gives %i', (width, area, expected) => {
    expect(clampPreviewWidth(width, area)).toBe(expected);
  });
});
