import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ClientOperationQueue, STALL_MS } from './operationQueue.svelte';

// A task whose promise the test settles by hand, recording when it starts.
function deferredTask<T = string>(log: string[], name: string) {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const settled = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  settled.catch(() => {});
  const task = vi.fn(() => {
    log.push(`start ${name}`);
    return settled;
  });
  return { task, resolve, reject };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the client operation queue', () => {
  it('runs tasks one at a time in submission order and publishes its state', async () => {
    const q = new ClientOperationQueue();
    const log: string[] = [];
    const a = deferredTask(log, 'A');
    const b = deferredTask(log, 'B');
    const c = deferredTask(log, 'C');
    const done = [q.submit(a.task), q.submit(b.task), q.submit(c.task)];
    await settle();
    expect(log).toEqual(['start A']);
    expect([q.isFileOperationInProgress.current, q.fileOperationQueueDepth.current]).toEqual([true, 2]);
    a.resolve('a');
    await settle();
    expect(log).toEqual(['start A', 'start B']);
    expect(q.fileOperationQueueDepth.current).toBe(1);
    b.resolve('b');
    c.resolve('c');
    expect(await Promise.all(done)).toEqual(['a', 'b', 'c']);
    await settle();
    expect([q.isFileOperationInProgress.current, q.fileOperationQueueDepth.current]).toEqual([false, 0]);
  });

  it('shares one run between submissions of the same key while it waits or runs', async () => {
    const q = new ClientOperationQueue();
    const log: string[] = [];
    const blocker = deferredTask(log, 'blocker');
    const rename = deferredTask(log, 'rename');
    q.submit(blocker.task);
    const waiting = [
      q.submit(rename.task, { key: 'batch_rename:1=a' }),
      q.submit(rename.task, { key: 'batch_rename:1=a' }),
    ];
    expect(waiting[0]).toBe(waiting[1]);
    blocker.resolve('x');
    await settle();
    const running = q.submit(rename.task, { key: 'batch_rename:1=a' });
    expect(running).toBe(waiting[0]);
    rename.resolve('renamed');
    expect(await running).toBe('renamed');
    expect(rename.task).toHaveBeenCalledOnce();
    // Settled: the same key runs anew.
    const again = deferredTask(log, 'again');
    const next = q.submit(again.task, { key: 'batch_rename:1=a' });
    expect(next).not.toBe(running);
    again.resolve('twice');
    expect(await next).toBe('twice');
  });

  it('lets the next task start after a minute of stall, while the stalled one still answers', async () => {
    const q = new ClientOperationQueue();
    const log: string[] = [];
    const stuck = deferredTask(log, 'stuck');
    const next = deferredTask(log, 'next');
    const stuckDone = q.submit(stuck.task);
    q.submit(next.task);
    await vi.advanceTimersByTimeAsync(STALL_MS - 1);
    expect(log).toEqual(['start stuck']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['start stuck', 'start next']);
    stuck.resolve('late');
    expect(await stuckDone).toBe('late');
    // The stalled task's end does not free the queue its successor holds.
    await settle();
    expect(q.isFileOperationInProgress.current).toBe(true);
    next.resolve('ok');
    await settle();
    expect(q.isFileOperationInProgress.current).toBe(false);
  });

  it('passes a failure to every sharer, starts the next task at once, and runs the key anew', async () => {
    const q = new ClientOperationQueue();
    const log: string[] = [];
    const failing = deferredTask(log, 'failing');
    const after = deferredTask(log, 'after');
    const first = q.submit(failing.task, { key: 'k' });
    const shared = q.submit(failing.task, { key: 'k' });
    q.submit(after.task);
    failing.reject('Failed to move: disk full');
    await expect(first).rejects.toBe('Failed to move: disk full');
    await expect(shared).rejects.toBe('Failed to move: disk full');
    await settle();
    expect(log).toEqual(['start failing', 'start after']);
    const retry = deferredTask(log, 'retry');
    q.submit(retry.task, { key: 'k' });
    after.resolve('');
    await settle();
    expect(log.at(-1)).toBe('start retry');
  });
});
