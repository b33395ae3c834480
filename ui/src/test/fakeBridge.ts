// A stand-in for the native shim: commands answered from a table the test
// fills (or "Command {name} not found", as the native side says), events
// delivered like the shim delivers them, and every invocation recorded.

import type { CommandName, EventHandler, EventName, Events, ResultOf, Transport, UnlistenFn } from '$lib/bridge';

type Answer = (args: Record<string, unknown>) => unknown;

export class FakeBridge implements Transport {
  platform = 'linux';
  readonly calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  readonly #answers = new Map<string, Answer>();
  readonly #listeners = new Map<number, { event: string; handler: EventHandler }>();
  #nextListener = 1;

  /** Answers `command` with a value, or with what `answer` returns or resolves to. */
  answer<C extends CommandName>(command: C, answer: ResultOf<C> | ((args: Record<string, unknown>) => unknown)): this {
    this.#answers.set(command, typeof answer === 'function' ? (answer as Answer) : () => answer);
    return this;
  }

  /** Fails `command` with the native message `text`. */
  fail(command: CommandName, text: string): this {
    this.#answers.set(command, () => Promise.reject(text));
    return this;
  }

  /** Answers `command` with a promise that never settles. */
  hang(command: CommandName): this {
    this.#answers.set(command, () => new Promise(() => {}));
    return this;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.#answers.get(command);
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  }

  async listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
    const id = this.#nextListener++;
    this.#listeners.set(id, { event, handler });
    return () => this.#listeners.delete(id);
  }

  emit<E extends EventName>(event: E, payload: Events[E]): void {
    for (const [id, l] of [...this.#listeners]) if (l.event === event) l.handler({ event, id, payload });
  }

  /** The number of listeners of `event`, or of every event. */
  listenerCount(event?: string): number {
    return [...this.#listeners.values()].filter((l) => event === undefined || l.event === event).length;
  }

  /** The commands sent so far, in order. */
  commands(): string[] {
    return this.calls.map((c) => c.command);
  }

  /** Forgets answers and calls; listeners stay (modules register some for good). */
  reset(): void {
    this.#answers.clear();
    this.calls.length = 0;
    this.platform = 'linux';
  }
}

export const bridge = new FakeBridge();
