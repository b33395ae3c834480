import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { OperationProgress } from '$lib/bridge';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import { operations } from '$lib/feedback/operations.svelte';

import { bridge } from '../../test/fakeBridge';

import ToastStack from './ToastStack.svelte';

const progress = (p: Partial<OperationProgress>): OperationProgress => ({
  operationId: 'op_1700000000000',
  action: 'copy',
  status: 'in_progress',
  current: 0,
  total: 3,
  currentFile: null,
  error: null,
  ...p,
});
const send = (p: Partial<OperationProgress>) => {
  bridge.emit('file-operation-progress', progress(p));
  flushSync();
};
const cards = () => screen.queryAllByTestId('file-operation-card');
const advance = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
};

beforeEach(() => {
  vi.useFakeTimers();
  render(ToastStack);
});
afterEach(() => {
  operations.clear();
  vi.useRealTimers();
});

describe('progress cards', () => {
  it('one card per operation, its bar following the events, gone once completed', () => {
    send({ current: 0 });
    expect(cards()).toHaveLength(1);
    expect(screen.getByText('Copying 3 files')).toBeTruthy();
    expect(screen.getByTestId('file-operation-bar').style.width).toBe('0%');
    send({ current: 1, currentFile: 'holiday.jpg' });
    expect(cards()).toHaveLength(1);
    expect(parseFloat(screen.getByTestId('file-operation-bar').style.width)).toBeCloseTo(33.33, 1);
    expect(screen.getByText('holiday.jpg')).toBeTruthy();
    send({ status: 'completed', current: 3 });
    expect(cards()).toHaveLength(0);
  });

  it.each([
    ['move', 1, 'Moving 1 file'],
    ['delete', 2, 'Deleting 2 files'],
    ['rename', 0, 'Renaming 0 files'],
    ['archive', 4, 'archive 4 files'],
  ])('titles a %s of %i as "%s"', (action, total, title) => {
    send({ action, total, status: 'pending' });
    expect(screen.getByText(title)).toBeTruthy();
  });

  it('shows a failure with its text for 3 s, or until dismissed', async () => {
    send({ status: 'failed', error: 'Permission denied: /srv/a.txt' });
    expect(screen.getByText('Permission denied: /srv/a.txt')).toBeTruthy();
    expect(cards()[0].classList.contains('failed')).toBe(true);
    await advance(2999);
    expect(cards()).toHaveLength(1);
    await advance(1);
    expect(cards()).toHaveLength(0);

    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    send({ operationId: 'op_2', status: 'cancelled' });
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(cards()).toHaveLength(0);
  });

  it('gives a running card no dismiss button', () => {
    send({ status: 'in_progress' });
    expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
  });
});

describe('the working indicator', () => {
  const indicator = () => screen.queryByTestId('file-operation-indicator');

  it('stays hidden for a quick request and shows "Working" after 250 ms for a slow one', async () => {
    let finish!: () => void;
    const quick = invokeFileOperation(() => new Promise<void>((done) => setTimeout(done, 100)));
    await advance(100);
    await quick;
    await advance(300);
    expect(indicator()).toBeNull();

    const slow = invokeFileOperation(() => new Promise<void>((done) => (finish = done)));
    await advance(249);
    expect(indicator()).toBeNull();
    await advance(1);
    expect(indicator()?.textContent).toContain('Working');
    await advance(1750);
    expect(indicator()?.textContent).toContain('Working');
    finish();
    await slow;
    await advance(0);
    expect(indicator()).toBeNull();
  });

  it('counts waiting requests, and gives way to a running progress card', async () => {
    let finish!: () => void;
    const first = invokeFileOperation(() => new Promise<void>((done) => (finish = done)));
    const second = invokeFileOperation(async () => {});
    await advance(0);
    expect(screen.getByTestId('file-operation-queue-depth').textContent).toBe('1 waiting');
    await advance(300);
    expect(indicator()?.textContent).toMatch(/Working\s*·\s*1 waiting/);
    send({ status: 'in_progress' });
    expect(indicator()?.textContent).not.toContain('Working');
    finish();
    await Promise.all([first, second]);
    await advance(0);
    expect(indicator()).toBeNull();
  });
});
