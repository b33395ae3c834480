import { cleanup, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

import VirtualListHarness from '../../test/VirtualListHarness.svelte';

// Happy-dom lays nothing out, so the window is the overscan around the offset.
const slots = () => [...screen.getByTestId('list').querySelectorAll<HTMLElement>('.virtual-row')];
const shown = () => slots().map((s) => s.textContent?.trim());

async function scrollTo(offset: number) {
  const list = screen.getByTestId('list');
  list.scrollTop = offset;
  list.dispatchEvent(new Event('scroll'));
  await tick();
}

afterEach(cleanup);

describe('the drawn rows of a virtual list', () => {
  it('keep their elements while they stay in the window, and rows scrolled in take over the others', async () => {
    render(VirtualListHarness, { count: 50000 });
    await scrollTo(100 * 20);
    const before = new Map(slots().map((s) => [s.dataset.index, s]));
    expect(shown()).toEqual(['row 98', 'row 99', 'row 100', 'row 101', 'row 102']);

    await scrollTo(101 * 20);
    expect(shown()).toEqual(['row 99', 'row 100', 'row 101', 'row 102', 'row 103']);
    for (const index of ['99', '100', '101', '102'])
      expect(slots().find((s) => s.dataset.index === index)).toBe(before.get(index));

    // A jump far down draws other rows in the same elements.
    const pool = new Set(slots());
    await scrollTo(40001 * 20);
    expect(shown()).toEqual(['row 39999', 'row 40000', 'row 40001', 'row 40002', 'row 40003']);
    expect(new Set(slots())).toEqual(pool);
  });

  it('hands the keyboard focus to the list when the focused row scrolls away, and keeps it while the row stays', async () => {
    render(VirtualListHarness, { count: 1000 });
    await scrollTo(100 * 20);
    const row = screen.getAllByTestId('row').find((r) => r.textContent?.trim() === 'row 100')!;
    row.focus();
    await scrollTo(99 * 20);
    expect(document.activeElement).toBe(row);
    expect(row.textContent?.trim()).toBe('row 100');

    await scrollTo(500 * 20);
    expect(document.activeElement).toBe(screen.getByTestId('list'));
  });

  it('draws only the rows in view while the rest waits, then the others in slots of their own', async () => {
    // A list 100 px high, which happy-dom cannot lay out: five rows of 20 px in view.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(100);
    try {
      const { rerender } = render(VirtualListHarness, { count: 1000, overscanLater: true });
      await scrollTo(100 * 20);
      expect(shown()).toEqual(['row 100', 'row 101', 'row 102', 'row 103', 'row 104', 'row 105']);
      const inView = slots();

      await rerender({ count: 1000, overscanLater: false });
      expect(shown()).toEqual([
        'row 98',
        'row 99',
        'row 100',
        'row 101',
        'row 102',
        'row 103',
        'row 104',
        'row 105',
        'row 106',
        'row 107',
      ]);
      expect(slots().slice(2, 8)).toEqual(inView);
    } finally {
      vi.restoreAllMocks();
    }
  });
});
