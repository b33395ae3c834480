import { describe, expect, it } from 'vitest';

import { labelText } from '$lib/views/pointerDrag';

import type { TransferItem } from './items';
import { dropOperation } from './dropOperation';

const keys = (held: string) => ({
  ctrlKey: held.includes('ctrl'),
  shiftKey: held.includes('shift'),
  altKey: held.includes('alt'),
});

describe('what a drop does', () => {
  it.each([
    // held keys, on Linux, elsewhere
    ['', 'move', 'move'],
    ['ctrl', 'copy', 'move'],
    ['shift', 'move', 'move'],
    ['ctrl+shift', 'move', 'move'],
    ['alt', 'move', 'copy'],
  ])('with "%s" held: %s on Linux, %s elsewhere', (held, linux, other) => {
    expect(dropOperation(keys(held), true)).toBe(linux);
    expect(dropOperation(keys(held), false)).toBe(other);
  });

  it('is said by the label that follows the pointer', () => {
    const item = (name: string) => ({ name }) as TransferItem;
    expect(labelText([item('a.txt')], 'copy')).toBe('Copy a.txt');
    expect(labelText([item('a.txt'), item('b.txt')], 'move')).toBe('Move 2 items');
  });
});
