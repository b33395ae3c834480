import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { toasts } from '$lib/state/toasts.svelte';

import ToastStack from './ToastStack.svelte';

const messages = () => screen.queryAllByTestId('toast-message').map((m) => m.textContent);
const advance = (ms: number) => {
  vi.advanceTimersByTime(ms);
  flushSync();
};

beforeEach(() => {
  vi.useFakeTimers();
  render(ToastStack);
});
afterEach(() => {
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.useRealTimers();
});

describe('toasts', () => {
  it('each disappears 5 s after its own appearance', () => {
    toasts.error('first');
    advance(400);
    toasts.error('second');
    advance(400);
    toasts.error('third');
    flushSync();
    expect(messages()).toEqual(['first', 'second', 'third']);
    advance(4200);
    expect(messages()).toEqual(['second', 'third']);
    advance(400);
    expect(messages()).toEqual(['third']);
    advance(400);
    expect(screen.queryAllByTestId('toast')).toHaveLength(0);
  });

  it.each([
    ['with an action and no duration', undefined, 10000],
    ['with an action and a duration of 3000', 3000, 3000],
  ])('stays %s for %i ms', (_, duration, lasts) => {
    toasts.show('Moved 3 files', 'success', { duration, action: { label: 'Undo', callback: () => {} } });
    advance(lasts - 1);
    expect(messages()).toEqual(['Moved 3 files']);
    advance(1);
    expect(messages()).toEqual([]);
  });

  it('runs the action from its button and dismisses at once with the cross', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const undo = vi.fn();
    toasts.show('Renamed 2 files', 'info', { action: { label: 'Undo', callback: undo } });
    toasts.info('other');
    flushSync();
    const [first] = screen.getAllByTestId('toast');
    await user.click(within(first).getByRole('button', { name: 'Undo' }));
    expect(undo).toHaveBeenCalledOnce();
    await user.click(within(first).getByRole('button', { name: 'Dismiss' }));
    expect(messages()).toEqual(['other']);
  });

  it('a dismissed toast whose timer then fires removes nothing else', () => {
    toasts.info('early');
    flushSync();
    const id = toasts.current[0].id;
    toasts.dismiss(id);
    advance(2000);
    toasts.info('later');
    advance(3000);
    expect(messages()).toEqual(['later']);
  });

  it('numbers toasts from one counter and colours them by type', () => {
    toasts.success('a');
    toasts.error('b');
    flushSync();
    const [a, b] = toasts.current;
    expect(b.id).toBe(a.id + 1);
    const rows = screen.getAllByTestId('toast');
    expect(rows.map((r) => r.classList.contains('success') || r.classList.contains('error'))).toEqual([true, true]);
    expect(rows[1].getAttribute('role')).toBe('alert');
  });
});
