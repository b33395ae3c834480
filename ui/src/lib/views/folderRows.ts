// The rows of a folder listing and of the inside of an archive: folders,
// bundles, archives and files, sorted on the client, with ".." first below
// the root.

import type { FolderContents, IndexedFile, SortColumn, SortDirection } from '$lib/bridge';
import { displayFileFor } from '$lib/listing/displayRows';

import type { DisplayItem, FolderItem } from './displayItem';
import { isArchiveFile } from './fileKinds';
import { childPath } from './folderLocation';
import { sortDisplayItems } from './sortItems';

export interface RowOptions {
  sortColumn: SortColumn;
  sortDirection: SortDirection;
  /** The navigation path is not empty: a ".." row goes first. */
  withParent: boolean;
}

const folderItem = (path: string, name: string, cloudFolderId?: string): FolderItem => ({
  type: 'folder',
  path,
  name,
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId: null,
  ...(cloudFolderId === undefined ? {} : { cloudFolderId }),
});

function finish(items: DisplayItem[], o: RowOptions): DisplayItem[] {
  const sorted = sortDisplayItems(items, o.sortColumn, o.sortDirection);
  return o.withParent ? [{ type: 'parent-directory' }, ...sorted] : sorted;
}

/**
 * A folder's rows. In a cloud source the subfolders are listed by id, which
 * is also the path the next listing asks for.
 */
export function buildFolderRows(
  contents: FolderContents,
  folder: string,
  archiveContents: ReadonlyMap<string, readonly IndexedFile[]>,
  o: RowOptions & { isCloud: boolean },
): DisplayItem[] {
  const cloud = o.isCloud && (contents.cloudSubfolders?.length ?? 0) > 0;
  const folders = cloud
    ? contents.cloudSubfolders!.map((f) => folderItem(f.id, f.name, f.id))
    : contents.subfolders.map((name) => folderItem(childPath(folder, name), name));
  const bundles = contents.bundles.map<DisplayItem>((b, i) => ({
    type: 'bundle',
    file: displayFileFor(b),
    fileIndex: i,
  }));
  const files = contents.files.map<DisplayItem>((f, fileIndex) => {
    const file = displayFileFor(f);
    if (!isArchiveFile(file)) return { type: 'file', file, fileIndex };
    const members = archiveContents.get(file.path);
    return {
      type: 'archive',
      archive: file,
      contentCount: members?.length ?? null,
      isExpanded: false,
      isLoading: false,
      fileIndex,
    };
  });
  return finish([...folders, ...bundles, ...files], o);
}

/** The members directly inside `innerPath` of an archive, and one folder per first segment below it. */
export function buildArchiveRows(members: readonly IndexedFile[], innerPath: string, o: RowOptions): DisplayItem[] {
  const prefix = innerPath === '' ? '' : `${innerPath}/`;
  const folders = new Map<string, FolderItem>();
  const files: DisplayItem[] = [];
  for (const member of members) {
    const inner = member.archivePath ?? '';
    if (!inner.startsWith(prefix)) continue;
    const rest = inner.slice(prefix.length);
    const slash = rest.indexOf('/');
    if (slash < 0) {
      if (rest !== '') files.push({ type: 'archived-file', file: displayFileFor(member), depth: 0 });
      continue;
    }
    const name = rest.slice(0, slash);
    if (name !== '' && !folders.has(name)) folders.set(name, folderItem(prefix + name, name));
  }
  return finish([...folders.values(), ...files], o);
}
