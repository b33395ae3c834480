// Where a paste without an explicit destination goes: the folder the pane
// that shows the selected source is in, by the kind of that source.

import type { Destination, Source, ViewMode } from '$lib/bridge';
import type { PathSegment } from '$lib/state/navigationTypes';

import type { ClipboardContents } from '$lib/state/clipboard.svelte';

import { parentOf } from './paths';

export interface PastePlace {
  source: Source | null;
  viewMode: ViewMode;
  navigationPath: readonly PathSegment[];
}

const insideBundle = (segment: PathSegment | undefined) =>
  segment?.type === 'bundle' || segment?.type === 'bundle-folder';

/** The one folder every clipboard item lies in, when all are local and share a non-empty parent. */
function commonParent(contents: ClipboardContents | null): string | null {
  if (!contents) return null;
  const items = [...contents.files, ...contents.folders];
  if (items.length === 0 || items.some((i) => i.isCloud)) return null;
  const parents = new Set(items.map((i) => parentOf(i.path)));
  const [only] = parents;
  return parents.size === 1 && only ? only : null;
}

/** The destination, or the message that refuses the paste. */
export function pasteDestination(place: PastePlace, contents: ClipboardContents | null): Destination | string {
  const { source, viewMode, navigationPath } = place;
  if (!source) return 'Select a destination to paste files';
  const current = viewMode === 'folder' || viewMode === 'grid' ? navigationPath.at(-1) : undefined;
  if (insideBundle(current)) return "Can't paste inside a package";
  const folder = current?.type === 'folder' || current?.type === 'cloud-folder' ? current : undefined;
  if (source.type === 'network')
    return { type: 'network', sourceId: source.id, folderPath: folder?.type === 'folder' ? folder.path : '' };
  if (source.type === 'cloud') {
    if (current?.type === 'cloud-folder' && current.cloudAccountId && current.cloudFolderId)
      return {
        type: 'cloud',
        accountId: current.cloudAccountId,
        folderId: current.cloudFolderId,
        folderPath: current.path,
        provider: source.provider,
      };
    return { type: 'cloud', accountId: source.accountId, folderId: 'root', folderPath: '/', provider: source.provider };
  }
  if (folder) return { type: 'local', path: folder.path };
  // The list view shows no folder: files copied from one folder go back to that folder.
  if (viewMode === 'flat') return { type: 'local', path: commonParent(contents) ?? source.path };
  return { type: 'local', path: source.path };
}
