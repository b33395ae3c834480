// Whether a dialog is open: global shortcuts stand aside while any is. Each
// dialog holds the flag while it is open and lets go when it closes or goes
// away, so a dialog that is mounted closed (a confirmation inside a settings
// tab) cannot switch the shortcuts back on under an open one.

import { SvelteSet } from 'svelte/reactivity';

import type { Readable } from './value.svelte';

const holders = new SvelteSet<object>();

export const modalOpen: Readable<boolean> = {
  get current() {
    return holders.size > 0;
  },
};

/** Marks `holder` (any object a dialog keeps for its life) as open or closed. */
export function holdModal(holder: object, open: boolean): void {
  if (open) holders.add(holder);
  else holders.delete(holder);
}
