// Every command that changes files passes this one queue: one task at a time
// in submission order, a repeated submission of the same logical request
// shares the first one's result, and a task that stalls for a minute lets the
// next one start while it goes on in the background.

import { Value } from './value.svelte';

export type Task<T> = () => Promise<T>;

export interface SubmitOptions {
  /** Identifies the logical request; tasks without a key are never shared. */
  key?: string;
}

export const STALL_MS = 60000;

export class ClientOperationQueue {
  readonly isFileOperationInProgress = new Value(false);
  readonly fileOperationQueueDepth = new Value(0);

  #running = false;
  readonly #waiting: Array<() => void> = [];
  readonly #byKey = new Map<string, Promise<unknown>>();

  submit<T>(task: Task<T>, options: SubmitOptions = {}): Promise<T> {
    const { key } = options;
    const shared = key === undefined ? undefined : this.#byKey.get(key);
    if (shared) return shared as Promise<T>;
    const promise = this.#run(task);
    if (key !== undefined) {
      this.#byKey.set(key, promise);
      const forget = () => {
        if (this.#byKey.get(key) === promise) this.#byKey.delete(key);
      };
      promise.then(forget, forget);
    }
    return promise;
  }

  async #run<T>(task: Task<T>): Promise<T> {
    await this.#acquire();
    const release = this.#releaseOnce();
    const stall = setTimeout(release, STALL_MS);
    try {
      return await task();
    } finally {
      clearTimeout(stall);
      release();
    }
  }

  #acquire(): Promise<void> {
    if (!this.#running) {
      this.#running = true;
      this.#publish();
      return Promise.resolve();
    }
    return new Promise((wake) => {
      this.#waiting.push(wake);
      this.#publish();
    });
  }

  /** A release that acts only the first time: free the queue or hand it to the first waiter. */
  #releaseOnce(): () => void {
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const next = this.#waiting.shift();
      if (next) {
        // The queue stays running; the woken task holds it now.
        this.#publish();
        next();
      } else {
        this.#running = false;
        this.#publish();
      }
    };
  }

  #publish() {
    this.isFileOperationInProgress.current = this.#running;
    this.fileOperationQueueDepth.current = this.#waiting.length;
  }
}

export const operationQueue = new ClientOperationQueue();

/** Submits a file-changing command to the one client queue. */
export function invokeFileOperation<T>(task: Task<T>, options: SubmitOptions = {}): Promise<T> {
  return operationQueue.submit(task, options);
}
