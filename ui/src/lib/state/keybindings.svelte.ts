// The bindings in force: the defaults with the user's overrides applied,
// following every change of the stored overrides.

import { DEFAULT_BINDINGS, type Binding } from '$lib/keyboard/actions';
import { effectiveBindings } from '$lib/keyboard/keybindings';

import { settings } from './settings.svelte';
import { Computed } from './value.svelte';

export const effectiveKeybindings = new Computed<Binding[]>(() =>
  effectiveBindings(DEFAULT_BINDINGS, settings.customKeybindings.current),
);

/** The bindings in force now, read afresh. */
export const currentKeybindings = (): Binding[] => effectiveKeybindings.current;
