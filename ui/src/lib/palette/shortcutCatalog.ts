// Every keyboard action with the key it has now, plus the palette commands
// that have none, and the search over them by name or by key.

import type { Modifier } from '$lib/bridge';
import { ACTION_CATEGORIES, ACTION_LABELS, type Binding, type Category } from '$lib/keyboard/actions';
import { bindingTexts, symbolForm } from '$lib/keyboard/keybindings';

import { fuzzyScore } from './fuzzy';
import { PALETTE_COMMANDS } from './paletteCommands';

export interface ShortcutEntry {
  id: string;
  label: string;
  category: Category;
  binding: Binding | null;
  /** The first key's text, as menus and tooltips name it; '' without one. */
  keyText: string;
  /** Every key of the action, the first one first. */
  keyTexts: string[];
  searchTokens: string[];
  source: 'action' | 'palette';
}

const MODIFIER_ORDER: readonly Modifier[] = ['cmdOrCtrl', 'meta', 'ctrl', 'alt', 'shift'];

function modifierAliases(modifier: Modifier, mac: boolean): string[] {
  switch (modifier) {
    case 'cmdOrCtrl':
      return mac ? ['cmd', 'command', 'meta', '⌘'] : ['ctrl', 'control', '⌃'];
    case 'meta':
      return mac ? ['cmd', 'command', '⌘'] : ['win', 'meta'];
    case 'ctrl':
      return ['ctrl', 'control', '⌃'];
    case 'alt':
      return mac ? ['alt', 'option', '⌥'] : ['alt', '⌥'];
    case 'shift':
      return ['shift', '⇧'];
  }
}

const KEY_ALIASES: Readonly<Record<string, string[]>> = {
  ArrowUp: ['up', '↑', 'arrow up'],
  ArrowDown: ['down', '↓', 'arrow down'],
  ArrowLeft: ['left', '←', 'arrow left'],
  ArrowRight: ['right', '→', 'arrow right'],
  ' ': ['space', 'spacebar'],
  Enter: ['enter', 'return', '↵'],
  Escape: ['esc'],
  Backspace: ['delete', 'del'],
  Delete: ['del'],
};

/** Every way to pick one entry from each list, in list order. */
function combinations(lists: string[][]): string[][] {
  return lists.reduce<string[][]>((acc, list) => acc.flatMap((c) => list.map((x) => [...c, x])), [[]]);
}

/** The texts a person might type to find this binding: "ctrl+t", "control t", "⌃t", "t". */
export function aliasTokens(binding: Pick<Binding, 'key' | 'modifiers'>, mac: boolean): string[] {
  const keys = [binding.key.toLowerCase(), ...(KEY_ALIASES[binding.key] ?? [])];
  const present = MODIFIER_ORDER.filter((m) => binding.modifiers?.includes(m));
  const combos = combinations(present.map((m) => modifierAliases(m, mac)));
  const orders = present.length >= 2 ? combos.flatMap((c) => [c, [...c].reverse()]) : combos;
  const tokens = [symbolForm(binding, mac).toLowerCase()];
  for (const modifiers of present.length ? orders : []) {
    for (const key of keys) for (const joiner of ['+', ' ', '']) tokens.push([...modifiers, key].join(joiner));
  }
  tokens.push(...keys);
  return tokens;
}

/** Actions in the order of the action table, then the palette commands without a key. */
export function shortcutCatalog(bindings: readonly Binding[], mac: boolean): ShortcutEntry[] {
  const actions = Object.keys(ACTION_LABELS).map<ShortcutEntry>((id) => {
    const entries = bindings.filter((b) => b.action === id);
    const label = ACTION_LABELS[id];
    const keyTexts = bindingTexts(id, bindings, mac);
    return {
      id,
      label,
      category: ACTION_CATEGORIES[id],
      binding: entries[0] ?? null,
      keyText: keyTexts[0] ?? '',
      keyTexts,
      searchTokens: [label, ...entries.flatMap((b) => aliasTokens(b, mac))],
      source: 'action',
    };
  });
  const commands = PALETTE_COMMANDS.filter((c) => !c.action).map<ShortcutEntry>((c) => ({
    id: c.id,
    label: c.label,
    category: c.shortcutCategory,
    binding: null,
    keyText: '',
    keyTexts: [],
    searchTokens: [c.label],
    source: 'palette',
  }));
  return [...actions, ...commands];
}

/** The best score over an entry's tokens; its label counts 10 more. */
function entryScore(entry: ShortcutEntry, query: string): number | null {
  let best: number | null = null;
  entry.searchTokens.forEach((token, i) => {
    const score = fuzzyScore(query, token);
    if (score === null) return;
    const total = i === 0 ? score + 10 : score;
    if (best === null || total > best) best = total;
  });
  return best;
}

/** Entries matching a trimmed, non-empty query, best first, then by label. */
export function searchShortcuts(entries: readonly ShortcutEntry[], query: string): ShortcutEntry[] {
  const q = query.trim();
  if (!q) return [];
  return entries
    .map((entry) => ({ entry, score: entryScore(entry, q) }))
    .filter((e): e is { entry: ShortcutEntry; score: number } => e.score !== null)
    .sort((a, b) => b.score - a.score || a.entry.label.localeCompare(b.entry.label))
    .map((e) => e.entry);
}
