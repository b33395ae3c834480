// Which entries a file context menu shows, in order: each only where its
// place gives the action and the item allows it. Entries carry no logic of
// their own beyond the action they were given.

import { bundleWords } from '$lib/views/bundleWords';

export type MenuItemType = 'file' | 'archived-file' | 'archive' | 'bundle' | 'folder';

export type MenuAction =
  | 'onOpen'
  | 'onExpand'
  | 'onViewContents'
  | 'onShowPackageContents'
  | 'onPreview'
  | 'onTagFiles'
  | 'onCopyPath'
  | 'onOpenInBrowser'
  | 'onCopyLink'
  | 'onNewFolder'
  | 'onAddToBookmarks'
  | 'onCopy'
  | 'onCut'
  | 'onPaste'
  | 'onMoveTo'
  | 'onRename'
  | 'onBatchRename'
  | 'onDelete'
  | 'onReveal'
  | 'onShare'
  | 'onProperties';

export type MenuActions = Partial<Record<MenuAction, () => void>>;

export interface MenuOptions {
  itemType: MenuItemType;
  isCloud?: boolean;
  isArchiveContent?: boolean;
  isBundleContent?: boolean;
  selectionCount?: number;
  hasClipboardFiles?: boolean;
  clipboardFileCount?: number;
  clipboardOperation?: 'copy' | 'cut';
  isExpanded?: boolean;
  isCopyingLink?: boolean;
  hasColorLabels?: boolean;
  actions: MenuActions;
}

export type MenuEntry =
  | { kind: 'notice'; label: string }
  | { kind: 'labels' }
  | { kind: 'separator' }
  | { kind: 'entry'; label: string; action: MenuAction; shortcut?: string; disabled?: boolean };

// "Copy(200)": the count follows the label without a blank; only "Batch
// Rename (5)..." writes its count as part of the words.
export const counted = (label: string, n: number) => (n > 1 ? `${label}(${n})` : label);

export function menuEntries(o: MenuOptions): MenuEntry[] {
  const n = o.selectionCount ?? 1;
  const m = o.clipboardFileCount ?? 0;
  const has = (action: MenuAction) => o.actions[action] !== undefined;
  const changes = !o.isArchiveContent;
  const entries: MenuEntry[] = [];
  const add = (
    when: boolean,
    label: string,
    action: MenuAction,
    extra: { shortcut?: string; disabled?: boolean } = {},
  ) => {
    if (when && has(action)) entries.push({ kind: 'entry', label, action, ...extra });
  };
  const bundle = bundleWords();
  if (o.isBundleContent) entries.push({ kind: 'notice', label: bundle.insideNotice });
  if (o.itemType === 'file' && !o.isArchiveContent && o.hasColorLabels) entries.push({ kind: 'labels' });
  add(o.itemType !== 'archive', o.itemType === 'folder' || o.itemType === 'bundle' ? 'Open' : 'Open File', 'onOpen', {
    shortcut: 'openSelected',
  });
  add(o.itemType === 'archive', o.isExpanded ? 'Collapse' : 'Expand', 'onExpand', {
    shortcut: o.isExpanded ? 'collapseSelected' : 'expandSelected',
  });
  add(o.itemType === 'archive', 'View Contents...', 'onViewContents');
  add(o.itemType === 'bundle', bundle.showContents, 'onShowPackageContents');
  add(true, 'Preview', 'onPreview', { shortcut: 'togglePreviewPane' });
  add(true, 'Tags...', 'onTagFiles', { shortcut: 'tagFiles' });
  add(true, 'Copy Path', 'onCopyPath');
  add(Boolean(o.isCloud), 'Open in Browser', 'onOpenInBrowser');
  add(Boolean(o.isCloud), o.isCopyingLink ? 'Copying...' : 'Copy Link', 'onCopyLink', { disabled: o.isCopyingLink });
  add(o.itemType === 'folder', 'New Folder', 'onNewFolder');
  add(o.itemType === 'folder', 'Add to Bookmarks', 'onAddToBookmarks');
  add(changes, counted('Copy', n), 'onCopy', { shortcut: 'copy' });
  add(changes, counted('Cut', n), 'onCut', { shortcut: 'cut' });
  add(
    changes && Boolean(o.hasClipboardFiles),
    counted(o.clipboardOperation === 'cut' ? 'Move Here' : 'Paste Here', m),
    'onPaste',
    { shortcut: 'paste' },
  );
  add(changes, counted('Move To...', n), 'onMoveTo');
  add(n === 1, 'Rename', 'onRename', { shortcut: 'rename' });
  add(n > 1, `Batch Rename (${n})...`, 'onBatchRename');
  if (changes && has('onDelete'))
    entries.push(
      { kind: 'separator' },
      { kind: 'entry', label: counted('Delete', n), action: 'onDelete', shortcut: 'delete' },
    );
  const reveal = has('onReveal');
  if (reveal)
    entries.push(
      { kind: 'separator' },
      { kind: 'entry', label: 'Reveal in File Manager', action: 'onReveal', shortcut: 'revealSelected' },
    );
  if (has('onShare') && o.itemType !== 'folder') {
    if (!reveal) entries.push({ kind: 'separator' });
    entries.push(
      n > 1
        ? { kind: 'entry', label: 'Share (one file at a time)', action: 'onShare', disabled: true }
        : { kind: 'entry', label: 'Share', action: 'onShare' },
    );
  }
  if (has('onProperties'))
    entries.push({ kind: 'separator' }, { kind: 'entry', label: 'Properties', action: 'onProperties' });
  return entries;
}
