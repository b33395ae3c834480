import { describe, expect, it } from 'vitest';

import { DEFAULT_BINDINGS } from './actions';
import { capturedBinding, conflictText, isModifierOnly, withOverride } from './capture';
import { effectiveBindings, type KeyPress } from './keybindings';

type Mods = Partial<Pick<KeyPress, 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>>;
const press = (key: string, mods: Mods = {}): KeyPress => ({
  key,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('capturing a press', () => {
  const mac = true;
  const linux = false;
  it.each([
    ['a plain key', press('F7'), linux, { key: 'F7' }],
    ['Ctrl on Linux is the command key', press('k', { ctrlKey: true }), linux, { key: 'k', modifiers: ['cmdOrCtrl'] }],
    ['Meta on macOS is the command key', press('k', { metaKey: true }), mac, { key: 'k', modifiers: ['cmdOrCtrl'] }],
    ['Control on macOS stays Control', press('k', { ctrlKey: true }), mac, { key: 'k', modifiers: ['ctrl'] }],
    ['Meta elsewhere is Meta', press('k', { metaKey: true }), linux, { key: 'k', modifiers: ['meta'] }],
    [
      'every modifier, in the stored order',
      press('R', { shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }),
      linux,
      { key: 'R', modifiers: ['shift', 'cmdOrCtrl', 'alt', 'meta'] },
    ],
  ])('%s', (_, p, platform, binding) => {
    expect(capturedBinding(p, platform)).toEqual(binding);
  });

  it('waits past a modifier pressed alone', () => {
    expect(['Shift', 'Control', 'Alt', 'Meta'].map((key) => isModifierOnly({ key }))).toEqual([true, true, true, true]);
    expect(isModifierOnly({ key: 'a' })).toBe(false);
  });
});

describe('the conflict text', () => {
  const bindings = DEFAULT_BINDINGS;
  it.each([
    ['Ctrl+K for Copy names the palette', 'copy', press('k', { ctrlKey: true }), 'Already used by "Command Palette"'],
    ["Ctrl+C for Copy is Copy's own", 'copy', press('c', { ctrlKey: true }), null],
    ['Ctrl+Shift+C belongs to nobody', 'copy', press('C', { ctrlKey: true, shiftKey: true }), null],
    ['Delete for Rename names Delete', 'rename', press('Delete'), 'Already used by "Delete"'],
    [
      'an upper-case letter meets its binding',
      'copy',
      press('R', { ctrlKey: true, shiftKey: true }),
      'Already used by "Reveal in File Manager"',
    ],
  ])('%s', (_, action, p, text) => {
    expect(conflictText(capturedBinding(p, false), action, bindings, false)).toBe(text);
  });

  it('follows the overrides: a freed combination is free, a taken one is not', () => {
    const overrides = withOverride({}, 'openCommandPalette', { key: 'p', modifiers: ['cmdOrCtrl'] });
    const current = effectiveBindings(DEFAULT_BINDINGS, overrides);
    expect(conflictText({ key: 'k', modifiers: ['cmdOrCtrl'] }, 'copy', current, false)).toBeNull();
    expect(conflictText({ key: 'p', modifiers: ['cmdOrCtrl'] }, 'copy', current, false)).toBe(
      'Already used by "Command Palette"',
    );
    expect(withOverride(overrides, 'openCommandPalette', null)).toEqual({});
  });
});
