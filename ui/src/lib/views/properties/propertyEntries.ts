// What the properties popover lists for an item. Folders show their size and
// file count (known from the listing, else asked for); archives in the list
// views say how many files they hold; files show their label and tags where
// the view has them, and the grid always lists the tags. An item of a share
// or a drive names its source and its path there.

import { sourceKindName, type ColorKey, type Source } from '$lib/bridge';
import { formatSize } from '$lib/format';
import { displayFileOf, type DisplayItem } from '$lib/views/displayItem';
import { shownPath } from '$lib/views/folderLocation';

export type PropertiesPlace = 'list' | 'column' | 'grid';

export type FolderSize =
  { status: 'calculating' } | { status: 'unknown' } | { status: 'known'; totalSize: number; fileCount: number };

export type PropertyValue =
  | { kind: 'text'; text: string }
  | { kind: 'label'; name: string; colorKey: ColorKey }
  | { kind: 'tags'; names: string[] };

export interface PropertyEntry {
  name: string;
  value: PropertyValue;
}

const text = (name: string, value: string): PropertyEntry => ({ name, value: { kind: 'text', text: value } });

function folderEntries(size: FolderSize): PropertyEntry[] {
  if (size.status === 'known')
    return [text('Size', formatSize(size.totalSize)), text('Files', size.fileCount.toLocaleString())];
  const placeholder = size.status === 'calculating' ? 'Calculating…' : '—';
  return [text('Size', placeholder), text('Files', placeholder)];
}

/** Where the item lies: its path, and for a share or a drive the source it lies in. */
function whereEntries(path: string, source: Source | null): PropertyEntry[] {
  if (!source || source.type === 'local') return [text('Location', path)];
  return [text('Source', `${source.name} (${sourceKindName(source)})`), text('Location', shownPath(path))];
}

export function propertyEntries(
  item: DisplayItem,
  place: PropertiesPlace,
  folderSize: FolderSize = { status: 'unknown' },
  source: Source | null = null,
): PropertyEntry[] {
  if (item.type === 'folder')
    return [text('Name', item.name), ...whereEntries(item.path, source), ...folderEntries(folderSize)];
  const file = displayFileOf(item);
  if (!file) return [];
  const location = file.archivePath ? `${file.path} → ${file.archivePath}` : file.path;
  const entries = [
    text('Name', file.name),
    ...whereEntries(location, source),
    text('Size', file.sizeFormatted),
    text('Modified', file.dateFormatted),
  ];
  if (item.type === 'archive' && place === 'list') {
    entries.push(text('Contents', item.contentCount === null ? 'Unknown' : `${item.contentCount} files`));
    return entries;
  }
  entries.push(text('Type', file.type));
  if (place === 'column') return entries;
  if (file.colorLabel && place === 'list')
    entries.push({
      name: 'Label',
      value: { kind: 'label', name: file.colorLabel.name, colorKey: file.colorLabel.colorKey },
    });
  const tags = file.tags?.map((t) => t.name) ?? [];
  if (tags.length || place === 'grid') entries.push({ name: 'Tags', value: { kind: 'tags', names: tags } });
  return entries;
}
