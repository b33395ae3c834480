// One question waiting for the user's answer in a dialog of the root layout.
// A newer question cancels an older one still open rather than leaving it
// unanswered.

export type Pending<Q, A> = Q & { resolve: (answer: A) => void };

export class PendingQuestion<Q extends object, A> {
  #pending = $state<Pending<Q, A> | null>(null);
  readonly #cancelled: A;

  constructor(cancelled: A) {
    this.#cancelled = cancelled;
  }

  get current(): Pending<Q, A> | null {
    return this.#pending;
  }

  protected ask(question: Q): Promise<A> {
    this.cancel();
    return new Promise((resolve) => (this.#pending = { ...question, resolve }));
  }

  protected answer(answer: A): void {
    const pending = this.#pending;
    this.#pending = null;
    pending?.resolve(answer);
  }

  cancel(): void {
    this.answer(this.#cancelled);
  }
}
