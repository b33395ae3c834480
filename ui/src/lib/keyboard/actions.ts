// The vocabulary of in-window shortcuts: action ids, their labels and
// categories, and the default bindings in the order matching tries them.

import { isMacPlatform, type Modifier } from '$lib/bridge';

export interface Binding {
  key: string;
  modifiers?: Modifier[];
  /** The Shift state does not matter. */
  ignoreShift?: boolean;
  action: string;
}

export const CATEGORIES = [
  { id: 'navigation', label: 'Navigation' },
  { id: 'file-operations', label: 'File Operations' },
  { id: 'tabs-panes', label: 'Tabs & Panes' },
  { id: 'view', label: 'View' },
  { id: 'tags-labels', label: 'Tags & Labels' },
  { id: 'app', label: 'App' },
] as const;
export type Category = (typeof CATEGORIES)[number]['id'];

const numbered = (prefix: string, label: string, category: Category) =>
  Array.from({ length: 9 }, (_, i) => [`${prefix}${i + 1}`, `${label} ${i + 1}`, category] as const);

const ACTION_TABLE: ReadonlyArray<readonly [string, string, Category]> = [
  ['navigateUp', 'Navigate Up', 'navigation'],
  ['navigateDown', 'Navigate Down', 'navigation'],
  ['expandSelected', 'Expand Archive', 'navigation'],
  ['collapseSelected', 'Collapse Archive', 'navigation'],
  ['openSelected', 'Open Selected', 'navigation'],
  // Linux has no Finder: the row menu's words.
  ['revealSelected', isMacPlatform() ? 'Reveal in Finder' : 'Reveal in File Manager', 'file-operations'],
  ['switchFocus', 'Switch Focus', 'navigation'],
  ['openPreferences', 'Open Preferences', 'app'],
  ['openHelp', 'Open Help', 'app'],
  ['copy', 'Copy', 'file-operations'],
  ['paste', 'Paste', 'file-operations'],
  ['cut', 'Cut', 'file-operations'],
  ['delete', 'Delete', 'file-operations'],
  ['rename', 'Rename', 'file-operations'],
  ['selectAll', 'Select All', 'navigation'],
  ['newFolder', 'New Folder', 'file-operations'],
  ['toggleSelection', 'Toggle Selection', 'navigation'],
  ['focusSearch', 'Focus Search', 'navigation'],
  ['toggleShowHidden', 'Toggle Hidden Files', 'view'],
  ['historyBack', 'Go Back', 'navigation'],
  ['historyForward', 'Go Forward', 'navigation'],
  ['navigateUpDirectory', 'Navigate to Parent Folder', 'navigation'],
  ['newTab', 'New Tab', 'tabs-panes'],
  ['closeTab', 'Close Tab', 'tabs-panes'],
  ['nextTab', 'Next Tab', 'tabs-panes'],
  ['prevTab', 'Previous Tab', 'tabs-panes'],
  ...numbered('switchToTab', 'Switch to Tab', 'tabs-panes'),
  ['moveTabLeft', 'Move Tab Left', 'tabs-panes'],
  ['moveTabRight', 'Move Tab Right', 'tabs-panes'],
  ['toggleSplitPane', 'Toggle Split View', 'tabs-panes'],
  ['switchPane', 'Switch Pane', 'tabs-panes'],
  ['copyToOtherPane', 'Copy to Other Pane', 'file-operations'],
  ['moveToOtherPane', 'Move to Other Pane', 'file-operations'],
  ['togglePreviewPane', 'Toggle Preview Pane', 'view'],
  ['focusContentSearch', 'Content Search', 'navigation'],
  ['tagFiles', 'Tag Files', 'tags-labels'],
  ...numbered('applyColorLabel', 'Apply Color Label', 'tags-labels'),
  ['openCommandPalette', 'Command Palette', 'app'],
  ['openShortcutsOverlay', 'Keyboard Shortcuts', 'app'],
];

/** Action id → its label. */
export const ACTION_LABELS: Readonly<Record<string, string>> = Object.fromEntries(
  ACTION_TABLE.map(([id, label]) => [id, label]),
);

/** Action id → its category. */
export const ACTION_CATEGORIES: Readonly<Record<string, Category>> = Object.fromEntries(
  ACTION_TABLE.map(([id, , category]) => [id, category]),
);

const C = 'cmdOrCtrl';
const digits = (prefix: string, modifier: Modifier): Binding[] =>
  Array.from({ length: 9 }, (_, i) => ({ key: String(i + 1), modifiers: [modifier], action: `${prefix}${i + 1}` }));

// Delete has two keys; the first is the one menus name: the Delete key on
// Linux, Cmd+Backspace on macOS, where the key marked delete is Backspace.
const DELETE_BINDINGS: Binding[] = [
  { key: 'Backspace', modifiers: [C], action: 'delete' },
  { key: 'Delete', action: 'delete' },
];
if (!isMacPlatform()) DELETE_BINDINGS.reverse();

/**
 * The default bindings, in matching order. Toggle Hidden Files and Toggle
 * Split View use the Control key on every platform. Toggle Preview Pane has
 * the key of the View menu's accelerator, so that every text naming it says
 * the same. Switch Pane has no entry: palette, menus and buttons reach it.
 */
export const DEFAULT_BINDINGS: readonly Binding[] = [
  { key: 'ArrowUp', action: 'navigateUp' },
  { key: 'ArrowDown', action: 'navigateDown' },
  { key: 'ArrowRight', action: 'expandSelected' },
  { key: 'ArrowLeft', action: 'collapseSelected' },
  { key: 'Enter', action: 'openSelected' },
  { key: 'r', modifiers: [C, 'shift'], action: 'revealSelected' },
  // Tab is the page's own, walking every control in the order of the layout.
  { key: 'F6', modifiers: ['ctrl'], action: 'switchFocus' },
  { key: ',', modifiers: [C], action: 'openPreferences' },
  { key: 'F1', action: 'openHelp' },
  { key: 'c', modifiers: [C], action: 'copy' },
  { key: 'v', modifiers: [C], action: 'paste' },
  { key: 'x', modifiers: [C], action: 'cut' },
  ...DELETE_BINDINGS,
  { key: 'F2', action: 'rename' },
  { key: 'a', modifiers: [C], action: 'selectAll' },
  { key: 'n', modifiers: [C, 'shift'], action: 'newFolder' },
  { key: ' ', action: 'toggleSelection' },
  { key: 'f', modifiers: [C], action: 'focusSearch' },
  { key: 'h', modifiers: ['ctrl'], action: 'toggleShowHidden' },
  { key: 'ArrowLeft', modifiers: ['alt'], action: 'historyBack' },
  { key: 'ArrowRight', modifiers: ['alt'], action: 'historyForward' },
  { key: 'ArrowUp', modifiers: ['alt'], action: 'navigateUpDirectory' },
  { key: 't', modifiers: [C], action: 'newTab' },
  { key: 'w', modifiers: [C], action: 'closeTab' },
  { key: 'Tab', modifiers: ['ctrl'], action: 'nextTab' },
  { key: 'Tab', modifiers: ['ctrl', 'shift'], action: 'prevTab' },
  { key: 'PageDown', modifiers: ['ctrl'], action: 'nextTab' },
  { key: 'PageUp', modifiers: ['ctrl'], action: 'prevTab' },
  ...digits('switchToTab', C),
  { key: 'ArrowLeft', modifiers: [C, 'shift'], action: 'moveTabLeft' },
  { key: 'ArrowRight', modifiers: [C, 'shift'], action: 'moveTabRight' },
  { key: 's', modifiers: ['ctrl', 'shift'], action: 'toggleSplitPane' },
  { key: 'F5', action: 'copyToOtherPane' },
  { key: 'F6', action: 'moveToOtherPane' },
  { key: 'p', modifiers: [C, 'shift'], action: 'togglePreviewPane' },
  { key: 'l', modifiers: [C, 'shift'], action: 'tagFiles' },
  ...digits('applyColorLabel', 'alt'),
  { key: 'k', modifiers: [C], action: 'openCommandPalette' },
  { key: '?', ignoreShift: true, action: 'openShortcutsOverlay' },
  { key: 'f', modifiers: [C, 'shift'], action: 'focusContentSearch' },
];
