// Turning the next key press into a binding for the shortcuts editor, and the
// text it shows when that combination already belongs to another action.

import { isMacPlatform, type KeyCombo, type Modifier } from '$lib/bridge';

import { ACTION_LABELS, type Binding } from './actions';
import { findConflict, type KeyPress } from './keybindings';

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta']);

/** A press of Shift, Control, Alt or Meta alone, which a capture waits past. */
export const isModifierOnly = (press: Pick<KeyPress, 'key'>): boolean => MODIFIER_KEYS.has(press.key);

/**
 * The binding a press stands for. The platform's command key (Meta on macOS,
 * Control elsewhere) is stored as cmdOrCtrl so that the binding travels.
 */
export function capturedBinding(press: KeyPress, mac = isMacPlatform()): KeyCombo {
  const modifiers: Modifier[] = [];
  if (press.shiftKey) modifiers.push('shift');
  if (mac ? press.metaKey : press.ctrlKey) modifiers.push('cmdOrCtrl');
  if (mac && press.ctrlKey) modifiers.push('ctrl');
  if (press.altKey) modifiers.push('alt');
  if (!mac && press.metaKey) modifiers.push('meta');
  return modifiers.length ? { key: press.key, modifiers } : { key: press.key };
}

/** 'Already used by "{label}"' when another action is pressed the same way, else null. */
export function conflictText(
  binding: KeyCombo,
  action: string,
  bindings: readonly Binding[],
  mac = isMacPlatform(),
): string | null {
  const other = findConflict(binding, action, bindings, mac);
  return other ? `Already used by "${ACTION_LABELS[other] ?? other}"` : null;
}

/** The overrides with `action` set to `binding`, or without it when `binding` is null. */
export function withOverride(
  overrides: Readonly<Record<string, KeyCombo>>,
  action: string,
  binding: KeyCombo | null,
): Record<string, KeyCombo> {
  const next = { ...overrides };
  if (binding) next[action] = binding;
  else delete next[action];
  return next;
}
