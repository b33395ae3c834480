// The palette's icon ids and the icons that draw them.

import ClipboardList from '@lucide/svelte/icons/clipboard-list';
import Cloud from '@lucide/svelte/icons/cloud';
import Columns from '@lucide/svelte/icons/columns-2';
import Copy from '@lucide/svelte/icons/copy';
import ExternalLink from '@lucide/svelte/icons/external-link';
import Folder from '@lucide/svelte/icons/folder';
import FolderPlus from '@lucide/svelte/icons/folder-plus';
import FolderTree from '@lucide/svelte/icons/folder-tree';
import Grid from '@lucide/svelte/icons/grid-3x3';
import List from '@lucide/svelte/icons/list';
import MessageSquare from '@lucide/svelte/icons/message-square';
import PanelRight from '@lucide/svelte/icons/panel-right';
import PenLine from '@lucide/svelte/icons/pen-line';
import RefreshCw from '@lucide/svelte/icons/refresh-cw';
import Save from '@lucide/svelte/icons/save';
import Settings from '@lucide/svelte/icons/settings';
import Tag from '@lucide/svelte/icons/tag';
import Tags from '@lucide/svelte/icons/tags';
import Undo from '@lucide/svelte/icons/undo-2';

export const PALETTE_ICONS = {
  'clipboard-list': ClipboardList,
  cloud: Cloud,
  columns: Columns,
  copy: Copy,
  'external-link': ExternalLink,
  folder: Folder,
  'folder-plus': FolderPlus,
  'folder-tree': FolderTree,
  grid: Grid,
  list: List,
  'message-square': MessageSquare,
  'panel-right': PanelRight,
  'pen-line': PenLine,
  'refresh-cw': RefreshCw,
  save: Save,
  settings: Settings,
  tag: Tag,
  tags: Tags,
  'undo-2': Undo,
} as const;

export const paletteIcon = (id: string) => PALETTE_ICONS[id as keyof typeof PALETTE_ICONS] ?? Folder;
