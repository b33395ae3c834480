// The show-window hotkey as its editor records and shows it: the physical
// modifiers held, and the desktop's own names for them.

import { isMacPlatform, isLinuxPlatform, type GlobalHotkey } from '$lib/bridge';

import type { KeyPress } from './keybindings';

/** The default the native side restores: Control, the platform's Meta key and Space. */
export const DEFAULT_GLOBAL_HOTKEY: GlobalHotkey = { key: ' ', modifiers: ['ctrl', 'meta'] };

export const NEEDS_MODIFIER = 'Global hotkeys require at least one modifier key';

export type Platform = 'mac' | 'linux' | 'other';

export function currentPlatform(): Platform {
  if (isMacPlatform()) return 'mac';
  return isLinuxPlatform() ? 'linux' : 'other';
}

/** The hotkey a press stands for, or the reason it cannot be one. */
export function capturedHotkey(press: KeyPress): { hotkey: GlobalHotkey } | { error: string } {
  const modifiers: string[] = [];
  if (press.shiftKey) modifiers.push('shift');
  if (press.ctrlKey) modifiers.push('ctrl');
  if (press.altKey) modifiers.push('alt');
  if (press.metaKey) modifiers.push('meta');
  if (!modifiers.length) return { error: NEEDS_MODIFIER };
  return { hotkey: { key: press.key, modifiers } };
}

const NAMES: Record<Platform, Record<string, string>> = {
  mac: { ctrl: 'Ctrl', alt: 'Option', shift: 'Shift', meta: 'Cmd' },
  linux: { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Super' },
  other: { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Win' },
};

/** "Ctrl + Super + Space": Ctrl, Alt, Shift, Meta in that order, then the key. */
export function hotkeyDisplay(hotkey: GlobalHotkey, platform: Platform = currentPlatform()): string {
  const held = hotkey.modifiers ?? [];
  const parts = ['ctrl', 'alt', 'shift', 'meta'].filter((m) => held.includes(m)).map((m) => NAMES[platform][m]);
  const key = hotkey.key === ' ' ? 'Space' : hotkey.key.length === 1 ? hotkey.key.toUpperCase() : hotkey.key;
  return [...parts, key].join(' + ');
}
