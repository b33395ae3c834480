// Acting on a change of a reactive value, not on its first reading: a file
// view keeps what it has when it is first drawn and resets it when the place,
// the filters or the mode it shows moves on.

import { untrack } from 'svelte';

/**
 * Runs `act` (untracked) whenever `read` answers something `same` does not
 * accept as the previous value. An undefined reading is no value: nothing is
 * watched then, and the next reading is held against the last one.
 */
export function onChange<T>(
  read: () => T | undefined,
  act: (now: T, before: T) => void,
  same: (a: T, b: T) => boolean = Object.is,
): void {
  let seen: { value: T } | null = null;
  $effect(() => {
    const now = read();
    if (now === undefined) return;
    const before = seen;
    seen = { value: now };
    if (before && !same(before.value, now)) untrack(() => act(now, before.value));
  });
}

/** Equal as the native side receives them: the same JSON. */
export const sameJson = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);
