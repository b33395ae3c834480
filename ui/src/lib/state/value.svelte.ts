// The two shapes of shared state: a value held by its owning module and a
// value derived from others. Components read `.current`; only the owning
// module's operations write a Value.

export interface Readable<T> {
  readonly current: T;
}

export class Value<T> implements Readable<T> {
  current = $state() as T;

  constructor(initial: T) {
    this.current = initial;
  }
}

export class Computed<T> implements Readable<T> {
  readonly #compute: () => T;
  readonly #value = $derived.by(() => this.#compute());

  constructor(compute: () => T) {
    this.#compute = compute;
  }

  get current(): T {
    return this.#value;
  }
}

/**
 * Runs `effect` now and whenever what it reads changes, until the returned
 * function is called. For mirrors that live outside any component.
 */
export function watch(effect: () => void): () => void {
  return $effect.root(() => {
    $effect(effect);
  });
}
