// A gate for catalogue reads: at most `max` run at once (no limit for 0 or
// less), the rest wait first in, first out. Its other job is the staleness
// test: a read whose listing was superseded is never sent.

/** What a read superseded before it reached the bridge fails with. */
export class StaleReadError extends Error {
  constructor() {
    super('read superseded before dispatch');
    this.name = 'StaleReadError';
  }
}

export const isStaleRead = (failure: unknown): boolean => failure instanceof StaleReadError;

export class ReadLimiter {
  readonly #max: number;
  #active = 0;
  readonly #waiting: Array<() => void> = [];

  constructor(max: number) {
    this.#max = max;
  }

  get activeCount(): number {
    return this.#active;
  }

  get queuedCount(): number {
    return this.#waiting.length;
  }

  /** Runs `task` once a slot is free, unless `isStale` says it is no longer wanted, before or after the wait. */
  async run<T>(task: () => Promise<T>, isStale?: () => boolean): Promise<T> {
    if (isStale?.()) throw new StaleReadError();
    await this.#acquire();
    try {
      if (isStale?.()) throw new StaleReadError();
      return await task();
    } finally {
      this.#release();
    }
  }

  /**
   * As `run`, but with a slot free the read leaves at once, in the caller's
   * turn, ahead of whatever else that turn sets going (the first screen of a
   * folder). It is then not dropped should the same turn supersede it: the
   * newer read's generation interrupts it natively.
   */
  async runAtOnce<T>(task: () => Promise<T>, isStale?: () => boolean): Promise<T> {
    if (isStale?.()) throw new StaleReadError();
    if (!this.#tryAcquire()) return this.run(task, isStale);
    try {
      return await task();
    } finally {
      this.#release();
    }
  }

  #tryAcquire(): boolean {
    if (this.#max > 0 && this.#active >= this.#max) return false;
    this.#active += 1;
    return true;
  }

  #acquire(): Promise<void> {
    if (this.#tryAcquire()) return Promise.resolve();
    return new Promise((resume) => this.#waiting.push(resume));
  }

  /** The slot passes straight to the first waiter, so the active count stays. */
  #release(): void {
    const next = this.#waiting.shift();
    if (next) next();
    else this.#active -= 1;
  }
}

/** The one limiter every listing read passes. Without a limit its queue stays empty; it adds the staleness test. */
export const readLimiter = new ReadLimiter(0);
