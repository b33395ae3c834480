// Matching key presses to actions, applying the user's overrides, finding
// conflicts, and the two display forms of a binding.

import { isMacPlatform, type KeybindingMap, type Modifier } from '$lib/bridge';

import type { Binding } from './actions';

/** What matching reads of a key press. */
export interface KeyPress {
  key: string;
  code?: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** A one-character key value is compared without case; key names as they are. */
const normaliseKey = (key: string) => (key.length === 1 ? key.toLowerCase() : key);

function keyMatches(entryKey: string, press: KeyPress): boolean {
  if (normaliseKey(entryKey) === normaliseKey(press.key)) return true;
  // Option + 1 on macOS reports another character; the physical key still says Digit1.
  return /^[0-9]$/.test(entryKey) && press.code === `Digit${entryKey}`;
}

function required(modifiers: readonly Modifier[], mac: boolean) {
  const has = (m: Modifier) => modifiers.includes(m);
  return {
    shift: has('shift'),
    ctrl: has('ctrl') || (!mac && has('cmdOrCtrl')),
    alt: has('alt'),
    meta: has('meta') || (mac && has('cmdOrCtrl')),
  };
}

function bindingMatches(binding: Binding, press: KeyPress, mac: boolean): boolean {
  if (!keyMatches(binding.key, press)) return false;
  const need = required(binding.modifiers ?? [], mac);
  if (press.ctrlKey !== need.ctrl || press.altKey !== need.alt || press.metaKey !== need.meta) return false;
  return binding.ignoreShift === true || press.shiftKey === need.shift;
}

/** The action of the first binding that matches the press, or null. */
export function matchKey(press: KeyPress, bindings: readonly Binding[], mac = isMacPlatform()): string | null {
  return bindings.find((b) => bindingMatches(b, press, mac))?.action ?? null;
}

/**
 * The defaults in their order, each entry of an overridden action taking the
 * override (which carries no ignore-Shift flag).
 */
export function effectiveBindings(defaults: readonly Binding[], overrides: KeybindingMap): Binding[] {
  return defaults.map((entry) => {
    const override = overrides[entry.action];
    if (!override) return entry;
    return { key: override.key, modifiers: override.modifiers ? [...override.modifiers] : [], action: entry.action };
  });
}

/** Modifiers sorted as text and joined by "+", then the key: "cmdOrCtrl+shift+r". */
export function combinationText(binding: Pick<Binding, 'key' | 'modifiers'>): string {
  const modifiers = [...(binding.modifiers ?? [])].sort();
  return modifiers.length ? `${modifiers.join('+')}+${binding.key}` : binding.key;
}

/**
 * The combination as the keyboard sees it: cmdOrCtrl resolved to the key it
 * means here, each modifier once, and the key as matching compares it. Two
 * bindings with the same text are pressed the same way.
 */
export function pressedCombination(binding: Pick<Binding, 'key' | 'modifiers'>, mac = isMacPlatform()): string {
  const resolved = (binding.modifiers ?? []).map((m) => (m === 'cmdOrCtrl' ? (mac ? 'meta' : 'ctrl') : m));
  return combinationText({ key: normaliseKey(binding.key), modifiers: [...new Set(resolved)] as Modifier[] });
}

/** Another action whose entry is pressed the same way as `binding`, or null. */
export function findConflict(
  binding: Pick<Binding, 'key' | 'modifiers'>,
  action: string,
  bindings: readonly Binding[],
  mac = isMacPlatform(),
): string | null {
  const wanted = pressedCombination(binding, mac);
  const other = bindings.find((b) => b.action !== action && pressedCombination(b, mac) === wanted);
  return other?.action ?? null;
}

const ARROWS: Readonly<Record<string, string>> = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

function keyLabel(key: string): string {
  if (ARROWS[key]) return ARROWS[key];
  if (key === ' ') return 'Space';
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The modifier parts present, in display order, as `names` spells them. */
function modifierParts(modifiers: readonly Modifier[], names: Record<Modifier, string>): string[] {
  const order: Modifier[] = ['shift', 'cmdOrCtrl', 'ctrl', 'alt', 'meta'];
  return order.filter((m) => modifiers.includes(m)).map((m) => names[m]);
}

/** "Shift + Cmd + R" on macOS, "Shift + Ctrl + R" elsewhere (the shortcuts editor). */
export function longForm(binding: Pick<Binding, 'key' | 'modifiers'>, mac = isMacPlatform()): string {
  const names: Record<Modifier, string> = mac
    ? { shift: 'Shift', cmdOrCtrl: 'Cmd', ctrl: 'Ctrl', alt: 'Option', meta: 'Cmd' }
    : { shift: 'Shift', cmdOrCtrl: 'Ctrl', ctrl: 'Ctrl', alt: 'Alt', meta: 'Win' };
  return [...modifierParts(binding.modifiers ?? [], names), keyLabel(binding.key)].join(' + ');
}

/** "⇧⌘R" on macOS, "Shift+Ctrl+R" elsewhere (overlay, palette, tooltips). */
export function symbolForm(binding: Pick<Binding, 'key' | 'modifiers'>, mac = isMacPlatform()): string {
  const names: Record<Modifier, string> = mac
    ? { shift: '⇧', cmdOrCtrl: '⌘', ctrl: '⌃', alt: '⌥', meta: '⌘' }
    : { shift: 'Shift+', cmdOrCtrl: 'Ctrl+', ctrl: 'Ctrl+', alt: 'Alt+', meta: 'Win+' };
  const key = binding.key === 'Enter' ? '↵' : keyLabel(binding.key);
  return [...modifierParts(binding.modifiers ?? [], names), key].join('');
}

/** The symbol form of the action's first entry, or null when it has none. */
export function bindingText(action: string, bindings: readonly Binding[], mac = isMacPlatform()): string | null {
  const entry = bindings.find((b) => b.action === action);
  return entry ? symbolForm(entry, mac) : null;
}

/** The symbol forms of all the action's entries, each once, in matching order. */
export function bindingTexts(action: string, bindings: readonly Binding[], mac = isMacPlatform()): string[] {
  return [...new Set(bindings.filter((b) => b.action === action).map((b) => symbolForm(b, mac)))];
}

/**
 * A tooltip or placeholder naming the action's key: "Split View (Shift+Ctrl+S)",
 * or the label alone while the action has no key.
 */
export function withKeyText(
  label: string,
  action: string,
  bindings: readonly Binding[],
  mac = isMacPlatform(),
): string {
  const key = bindingText(action, bindings, mac);
  return key ? `${label} (${key})` : label;
}
