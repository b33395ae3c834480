import { afterEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_BINDINGS } from '$lib/keyboard/actions';

import { bridge } from '../../test/fakeBridge';

import { createEditRouter, DUPLICATE_WINDOW_MS, type EditAction } from './editRouting';
import { handleWindowKeydown, type KeyHandlerDeps } from './keyHandler';

function deps(over: Partial<KeyHandlerDeps> = {}) {
  const log: string[] = [];
  const d: KeyHandlerDeps = {
    bindings: () => DEFAULT_BINDINGS,
    modalOpen: () => false,
    togglePalette: () => log.push('palette'),
    backspace: () => (log.push('backspace'), true),
    fileListFocused: () => true,
    isGridView: () => false,
    gridItemsPerRow: () => 4,
    extendSelection: (n) => log.push(`extend ${n}`),
    dispatch: (a) => log.push(a),
    ...over,
  };
  return { d, log };
}

function press(init: KeyboardEventInit, target: EventTarget = document.body, over: Partial<KeyHandlerDeps> = {}) {
  const { d, log } = deps(over);
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, 'target', { value: target });
  handleWindowKeydown(event, d);
  return { log, prevented: event.defaultPrevented };
}

describe('the window key handler', () => {
  const input = document.createElement('input');

  it.each([
    { what: 'Ctrl+K opens the palette', init: { key: 'k', ctrlKey: true }, log: ['palette'] },
    { what: 'Ctrl+K works while a dialog is open', init: { key: 'k', ctrlKey: true }, modal: true, log: ['palette'] },
    { what: 'Ctrl+K works in a text field', init: { key: 'k', ctrlKey: true }, target: input, log: ['palette'] },
    { what: 'other keys stand aside for a dialog', init: { key: 'ArrowDown' }, modal: true, log: [] },
    { what: 'other keys stand aside for a text field', init: { key: 't', ctrlKey: true }, target: input, log: [] },
    { what: 'Backspace goes up', init: { key: 'Backspace' }, log: ['backspace'] },
    { what: 'Ctrl+Backspace is delete', init: { key: 'Backspace', ctrlKey: true }, log: ['delete'] },
    { what: 'Shift+ArrowDown extends by one row', init: { key: 'ArrowDown', shiftKey: true }, log: ['extend 1'] },
    {
      what: 'Shift+ArrowUp extends by a grid row',
      init: { key: 'ArrowUp', shiftKey: true },
      grid: true,
      log: ['extend -4'],
    },
    {
      what: 'Shift+ArrowLeft extends in the grid',
      init: { key: 'ArrowLeft', shiftKey: true },
      grid: true,
      log: ['extend -1'],
    },
    { what: 'Ctrl+T is a new tab', init: { key: 't', ctrlKey: true }, log: ['newTab'] },
    { what: 'Alt+ArrowLeft goes back', init: { key: 'ArrowLeft', altKey: true }, log: ['historyBack'] },
    {
      what: 'Ctrl+Shift+S toggles split view',
      init: { key: 'S', ctrlKey: true, shiftKey: true },
      log: ['toggleSplitPane'],
    },
    { what: 'an unbound key does nothing', init: { key: 'q' }, log: [] },
    // Tab is left to the page, which walks every control; the focus switch has its own key.
    { what: 'Tab is left to the page', init: { key: 'Tab' }, log: [] },
    { what: 'Shift+Tab is left to the page', init: { key: 'Tab', shiftKey: true }, log: [] },
    { what: 'Ctrl+F6 switches the focus', init: { key: 'F6', ctrlKey: true }, log: ['switchFocus'] },
  ])('$what', ({ init, modal, target, grid, log }) => {
    const out = press(init, target, { modalOpen: () => !!modal, isGridView: () => !!grid });
    expect(out.log).toEqual(log);
    expect(out.prevented).toBe(log.length > 0);
  });

  it('lets Backspace through when it goes nowhere, and Shift+arrows when the sidebar has the keys', () => {
    expect(press({ key: 'Backspace' }, document.body, { backspace: () => false }).log).toEqual([]);
    expect(press({ key: 'ArrowDown', shiftKey: true }, document.body, { fileListFocused: () => false }).log).toEqual(
      [],
    );
  });
});

describe('the Edit menu', () => {
  afterEach(() => vi.restoreAllMocks());

  function router(focused: Element | null, modal = false) {
    let now = 1000;
    const files: EditAction[] = [];
    const r = createEditRouter({
      now: () => now,
      modalOpen: () => modal,
      focused: () => focused,
      runFileAction: (a) => files.push(a),
    });
    return { r, files, advance: (ms: number) => (now += ms) };
  }

  it('drops the menu event of a key the handler just performed, within 250 ms', async () => {
    const { r, files, advance } = router(document.body);
    r.noteKeyAction('copy');
    advance(DUPLICATE_WINDOW_MS - 1);
    expect(await r.route('copy')).toBeNull();
    expect(await r.route('paste')).toBe('files');
    advance(1);
    expect(await r.route('copy')).toBe('files');
    expect(files).toEqual(['paste', 'copy']);
  });

  it('routes by the focus: files, nothing under a dialog, text in a field', async () => {
    expect(await router(document.body, true).r.route('selectAll')).toBe('none');
    expect(await router(document.createElement('textarea')).r.route('selectAll')).toBe('text');
  });

  function field(value: string, from: number, to: number, type = 'text') {
    const input = document.createElement('input');
    input.type = type;
    input.value = value;
    document.body.append(input);
    input.setSelectionRange(from, to);
    const inputs: string[] = [];
    input.addEventListener('input', () => inputs.push(input.value));
    return { input, inputs };
  }

  it('cuts, copies and pastes the text of a field, and leaves a password alone', async () => {
    const written: string[] = [];
    bridge.answer('plugin:clipboard-manager|write_text', ({ text }) => void written.push(String(text)));
    bridge.answer('plugin:clipboard-manager|read_text', 'NEW');

    const cut = field('hello world', 0, 6);
    await router(cut.input).r.route('cut');
    expect([written, cut.input.value, cut.inputs]).toEqual([['hello '], 'world', ['world']]);

    const paste = field('abc', 1, 2);
    await router(paste.input).r.route('paste');
    expect([paste.input.value, paste.input.selectionStart]).toEqual(['aNEWc', 4]);

    const secret = field('hunter2', 0, 7, 'password');
    await router(secret.input).r.route('copy');
    expect(written).toEqual(['hello ']);

    const all = field('select me', 2, 2);
    await router(all.input).r.route('selectAll');
    expect([all.input.selectionStart, all.input.selectionEnd]).toEqual([0, 9]);
  });

  it('an empty clipboard or an empty selection changes nothing', async () => {
    bridge.answer('plugin:clipboard-manager|read_text', '');
    const paste = field('abc', 1, 2);
    await router(paste.input).r.route('paste');
    const copy = field('abc', 1, 1);
    await router(copy.input).r.route('copy');
    expect([paste.input.value, bridge.commands()]).toEqual(['abc', ['plugin:clipboard-manager|read_text']]);
  });
});
