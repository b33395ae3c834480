import { describe, expect, it } from 'vitest';

import { ACTION_CATEGORIES, ACTION_LABELS, DEFAULT_BINDINGS, type Binding } from './actions';
import {
  bindingText,
  bindingTexts,
  combinationText,
  effectiveBindings,
  findConflict,
  longForm,
  matchKey,
  symbolForm,
  type KeyPress,
} from './keybindings';

type Mods = Partial<Pick<KeyPress, 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>>;
const press = (key: string, mods: Mods = {}, code?: string): KeyPress => ({
  key,
  code,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('the defaults', () => {
  it('hold 57 entries for 54 actions, every action labelled and filed', () => {
    expect(DEFAULT_BINDINGS).toHaveLength(57);
    expect(new Set(DEFAULT_BINDINGS.map((b) => b.action)).size).toBe(54);
    expect(Object.keys(ACTION_LABELS)).toHaveLength(55);
    for (const b of DEFAULT_BINDINGS) expect(ACTION_CATEGORIES[b.action], b.action).toBeDefined();
    expect(DEFAULT_BINDINGS.some((b) => b.action === 'switchPane')).toBe(false);
    // The View menu's accelerator, so that the overlay lists the key that works.
    expect(bindingText('togglePreviewPane', DEFAULT_BINDINGS, false)).toBe('Shift+Ctrl+P');
  });
});

describe('matching a key press', () => {
  const mac = true;
  const linux = false;
  it.each([
    ['Cmd+Shift+R on macOS reveals', press('R', { metaKey: true, shiftKey: true }), mac, 'revealSelected'],
    ['Cmd+R alone is nothing', press('r', { metaKey: true }), mac, null],
    ['Cmd+C copies on macOS', press('c', { metaKey: true }), mac, 'copy'],
    ['Cmd+Shift+C is not copy', press('C', { metaKey: true, shiftKey: true }), mac, null],
    ['Ctrl+C copies on Linux', press('c', { ctrlKey: true }), linux, 'copy'],
    ['Ctrl+Meta+C is not copy on Linux', press('c', { ctrlKey: true, metaKey: true }), linux, null],
    ['Meta+C is not copy on Linux', press('c', { metaKey: true }), linux, null],
    ['Shift+? opens the shortcuts overlay', press('?', { shiftKey: true }), linux, 'openShortcutsOverlay'],
    ['? without Shift too', press('?'), linux, 'openShortcutsOverlay'],
    ['Option+3 by key code applies label 3', press('£', { altKey: true }, 'Digit3'), mac, 'applyColorLabel3'],
    ['Alt+3 on Linux too', press('3', { altKey: true }, 'Digit3'), linux, 'applyColorLabel3'],
    ['Backspace alone is nothing', press('Backspace'), linux, null],
    ['Ctrl+Backspace deletes on Linux', press('Backspace', { ctrlKey: true }), linux, 'delete'],
    ['Delete deletes', press('Delete'), mac, 'delete'],
    ['Ctrl+H toggles hidden files on macOS as well', press('h', { ctrlKey: true }), mac, 'toggleShowHidden'],
    ['Ctrl+Shift+Tab is the previous tab', press('Tab', { ctrlKey: true, shiftKey: true }), linux, 'prevTab'],
    ['Ctrl+PageDown is the next tab', press('PageDown', { ctrlKey: true }), linux, 'nextTab'],
    ['Ctrl+2 switches to tab 2 on Linux', press('2', { ctrlKey: true }, 'Digit2'), linux, 'switchToTab2'],
    ['the space bar toggles the selection', press(' '), linux, 'toggleSelection'],
  ])('%s', (_, keyPress, onMac, action) => {
    expect(matchKey(keyPress, DEFAULT_BINDINGS, onMac)).toBe(action);
  });
});

describe('overrides', () => {
  it('an override of nextTab replaces both of its entries and drops ignore-Shift', () => {
    const bindings = effectiveBindings(DEFAULT_BINDINGS, {
      nextTab: { key: ']', modifiers: ['cmdOrCtrl'] },
      openShortcutsOverlay: { key: '/' },
    });
    expect(bindings).toHaveLength(DEFAULT_BINDINGS.length);
    expect(matchKey(press('Tab', { ctrlKey: true }), bindings, false)).toBeNull();
    expect(matchKey(press('PageDown', { ctrlKey: true }), bindings, false)).toBeNull();
    expect(matchKey(press(']', { ctrlKey: true }), bindings, false)).toBe('nextTab');
    expect(matchKey(press('/', { shiftKey: true }), bindings, false)).toBeNull();
    expect(matchKey(press('/'), bindings, false)).toBe('openShortcutsOverlay');
  });
});

describe('conflicts', () => {
  it.each([
    ['Cmd+K for copy', { key: 'k', modifiers: ['cmdOrCtrl'] }, 'copy', true, 'openCommandPalette'],
    ['Cmd+K for the palette itself', { key: 'k', modifiers: ['cmdOrCtrl'] }, 'openCommandPalette', true, null],
    ['cmdOrCtrl+h on Linux is Ctrl+H', { key: 'h', modifiers: ['cmdOrCtrl'] }, 'copy', false, 'toggleShowHidden'],
    ['cmdOrCtrl+h on macOS is Cmd+H', { key: 'h', modifiers: ['cmdOrCtrl'] }, 'copy', true, null],
    ['ctrl+c on Linux is Copy', { key: 'c', modifiers: ['ctrl'] }, 'paste', false, 'copy'],
    [
      'a captured upper-case R is the same key',
      { key: 'R', modifiers: ['shift', 'cmdOrCtrl'] },
      'copy',
      true,
      'revealSelected',
    ],
    ['F7 is free', { key: 'F7' }, 'copy', false, null],
  ] as const)('%s', (_, binding, action, onMac, conflict) => {
    expect(findConflict(binding as Binding, action, DEFAULT_BINDINGS, onMac)).toBe(conflict);
  });

  it('writes the combination text with sorted modifiers', () => {
    expect(combinationText({ key: 'r', modifiers: ['shift', 'cmdOrCtrl'] })).toBe('cmdOrCtrl+shift+r');
    expect(combinationText({ key: 'Tab', modifiers: ['ctrl'] })).toBe('ctrl+Tab');
    expect(combinationText({ key: 'F5' })).toBe('F5');
  });
});

describe('display forms', () => {
  it.each([
    [{ key: 'r', modifiers: ['cmdOrCtrl', 'shift'] }, 'Shift + Cmd + R', '⇧⌘R', 'Shift + Ctrl + R', 'Shift+Ctrl+R'],
    [{ key: '1', modifiers: ['alt'] }, 'Option + 1', '⌥1', 'Alt + 1', 'Alt+1'],
    [{ key: 'ArrowUp', modifiers: ['alt'] }, 'Option + ↑', '⌥↑', 'Alt + ↑', 'Alt+↑'],
    [{ key: ' ' }, 'Space', 'Space', 'Space', 'Space'],
    [{ key: 'Enter' }, 'Enter', '↵', 'Enter', '↵'],
    [{ key: 'x', modifiers: ['meta', 'ctrl'] }, 'Ctrl + Cmd + X', '⌃⌘X', 'Ctrl + Win + X', 'Ctrl+Win+X'],
  ] as const)('%o', (binding, macLong, macSymbol, linuxLong, linuxSymbol) => {
    const b = binding as Binding;
    expect([longForm(b, true), symbolForm(b, true)]).toEqual([macLong, macSymbol]);
    expect([longForm(b, false), symbolForm(b, false)]).toEqual([linuxLong, linuxSymbol]);
  });

  it('gives an action the symbol form of its first entry, the Delete key first on Linux', () => {
    expect(bindingText('delete', DEFAULT_BINDINGS, false)).toBe('Delete');
    expect(bindingTexts('delete', DEFAULT_BINDINGS, false)).toEqual(['Delete', 'Ctrl+Backspace']);
    expect(bindingText('switchPane', DEFAULT_BINDINGS, false)).toBeNull();
  });
});
