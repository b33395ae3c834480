// The command palette's entries: saved scopes, sources and a fixed table of
// commands, each run through the palette context the main page builds.

import { isCloudSource, isMacPlatform, type Scope, type Source, type ViewMode } from '$lib/bridge';
import type { Category } from '$lib/keyboard/actions';

import { fuzzyScore } from './fuzzy';

/** What the palette knows of the page, and what its entries run. */
export interface PaletteContext {
  selectedFilePath: string | null;
  currentSourceId: number | null;
  hasActiveFilters: boolean;
  hasSelectedFiles: boolean;
  scopes: readonly Scope[];
  sources: readonly Source[];
  selectSource(id: number): void;
  activateScope(id: number): void;
  syncSource(id: number): void;
  syncAllSources(): void;
  revealSelected(): void;
  copySelectedPath(): void;
  setView(mode: ViewMode): void;
  openSaveScope(): void;
  addFolder(): void;
  connectOneDrive(): void;
  connectDropbox(): void;
  openPreferences(): void;
  togglePreviewPane(): void;
  tagFiles(): void;
  manageTags(): void;
  batchRename(): void;
  /** A batch rename whose record the native side still keeps. */
  canUndoBatchRename: boolean;
  undoBatchRename(): void;
  sendFeedback(): void;
}

export interface PaletteCommand {
  id: string;
  label: string;
  icon: string;
  shortcutCategory: Category;
  /** The keyboard action the command corresponds to. */
  action?: string;
  listed(context: PaletteContext): boolean;
  run(context: PaletteContext): void;
}

const always = () => true;
const sourceSelected = (c: PaletteContext) => c.currentSourceId !== null;
const pathFocused = (c: PaletteContext) => c.selectedFilePath !== null;
const filesSelected = (c: PaletteContext) => c.hasSelectedFiles;

const view = (id: string, label: string, icon: string, mode: ViewMode): PaletteCommand => ({
  id,
  label,
  icon,
  shortcutCategory: 'view',
  listed: always,
  run: (c) => c.setView(mode),
});

export const PALETTE_COMMANDS: readonly PaletteCommand[] = [
  {
    id: 'cmd-reindex-current',
    label: 'Re-index Current Source',
    icon: 'refresh-cw',
    shortcutCategory: 'app',
    listed: sourceSelected,
    run: (c) => c.syncSource(c.currentSourceId!),
  },
  {
    id: 'cmd-reindex-all',
    label: 'Re-index All Sources',
    icon: 'refresh-cw',
    shortcutCategory: 'app',
    listed: always,
    run: (c) => c.syncAllSources(),
  },
  {
    id: 'cmd-reveal',
    label: isMacPlatform() ? 'Show in Finder' : 'Show in File Manager',
    icon: 'external-link',
    shortcutCategory: 'file-operations',
    action: 'revealSelected',
    listed: pathFocused,
    run: (c) => c.revealSelected(),
  },
  {
    id: 'cmd-copy-path',
    label: 'Copy Path',
    icon: 'copy',
    shortcutCategory: 'file-operations',
    listed: pathFocused,
    run: (c) => c.copySelectedPath(),
  },
  view('cmd-view-list', 'Switch to List View', 'list', 'flat'),
  view('cmd-view-grid', 'Switch to Grid View', 'grid', 'grid'),
  view('cmd-view-column', 'Switch to Column View', 'columns', 'column'),
  view('cmd-view-folder', 'Switch to Folder View', 'folder-tree', 'folder'),
  {
    id: 'cmd-save-scope',
    label: 'Create New Scope from Current Filters',
    icon: 'save',
    shortcutCategory: 'navigation',
    listed: (c) => c.hasActiveFilters,
    run: (c) => c.openSaveScope(),
  },
  {
    id: 'cmd-add-folder',
    label: 'Add Folder',
    icon: 'folder-plus',
    shortcutCategory: 'app',
    listed: always,
    run: (c) => c.addFolder(),
  },
  {
    id: 'cmd-connect-onedrive',
    label: 'Connect OneDrive',
    icon: 'cloud',
    shortcutCategory: 'app',
    listed: always,
    run: (c) => c.connectOneDrive(),
  },
  {
    id: 'cmd-connect-dropbox',
    label: 'Connect Dropbox',
    icon: 'cloud',
    shortcutCategory: 'app',
    listed: always,
    run: (c) => c.connectDropbox(),
  },
  {
    id: 'cmd-tag-files',
    label: 'Tag Files',
    icon: 'tag',
    shortcutCategory: 'tags-labels',
    action: 'tagFiles',
    listed: filesSelected,
    run: (c) => c.tagFiles(),
  },
  {
    id: 'cmd-batch-rename',
    label: 'Batch Rename',
    icon: 'pen-line',
    shortcutCategory: 'file-operations',
    listed: filesSelected,
    run: (c) => c.batchRename(),
  },
  {
    id: 'cmd-undo-batch-rename',
    label: 'Undo Batch Rename',
    icon: 'undo-2',
    shortcutCategory: 'file-operations',
    listed: (c) => c.canUndoBatchRename,
    run: (c) => c.undoBatchRename(),
  },
  {
    id: 'cmd-manage-tags',
    label: 'Manage Tags',
    icon: 'tags',
    shortcutCategory: 'tags-labels',
    listed: always,
    run: (c) => c.manageTags(),
  },
  {
    id: 'cmd-preferences',
    label: 'Open Preferences',
    icon: 'settings',
    shortcutCategory: 'app',
    action: 'openPreferences',
    listed: always,
    run: (c) => c.openPreferences(),
  },
  {
    id: 'cmd-toggle-preview',
    label: 'Toggle Preview Pane',
    icon: 'panel-right',
    shortcutCategory: 'view',
    action: 'togglePreviewPane',
    listed: always,
    run: (c) => c.togglePreviewPane(),
  },
  {
    id: 'cmd-send-feedback',
    label: 'Send Feedback',
    icon: 'message-square',
    shortcutCategory: 'app',
    listed: always,
    run: (c) => c.sendFeedback(),
  },
];

export type PaletteCategory = 'scope' | 'source' | 'command';

export interface PaletteItem {
  id: string;
  label: string;
  category: PaletteCategory;
  icon: string;
  run(): void;
}

export const CATEGORY_HEADERS: Readonly<Record<PaletteCategory, string>> = {
  scope: 'Scopes',
  source: 'Sources',
  command: 'Commands',
};

/** Scopes, then sources, then the commands whose condition holds. */
export function paletteItems(context: PaletteContext): PaletteItem[] {
  const scopes = context.scopes.map<PaletteItem>((s) => ({
    id: `scope-${s.id}`,
    label: s.name,
    category: 'scope',
    icon: 'clipboard-list',
    run: () => context.activateScope(s.id),
  }));
  const sources = context.sources.map<PaletteItem>((s) => ({
    id: `source-${s.id}`,
    label: s.name,
    category: 'source',
    icon: isCloudSource(s) ? 'cloud' : 'folder',
    run: () => context.selectSource(s.id),
  }));
  const commands = PALETTE_COMMANDS.filter((c) => c.listed(context)).map<PaletteItem>((c) => ({
    id: c.id,
    label: c.label,
    category: 'command',
    icon: c.icon,
    run: () => c.run(context),
  }));
  return [...scopes, ...sources, ...commands];
}

const CATEGORY_ORDER: readonly PaletteCategory[] = ['scope', 'source', 'command'];

/** The items that match, by category and then by score; equal scores keep their order. */
export function filterPaletteItems(items: readonly PaletteItem[], query: string): PaletteItem[] {
  const scored = items
    .map((item, index) => ({ item, index, score: fuzzyScore(query, item.label) }))
    .filter((e): e is typeof e & { score: number } => e.score !== null);
  scored.sort(
    (a, b) =>
      CATEGORY_ORDER.indexOf(a.item.category) - CATEGORY_ORDER.indexOf(b.item.category) ||
      b.score - a.score ||
      a.index - b.index,
  );
  return scored.map((e) => e.item);
}
