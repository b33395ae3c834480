// Where a pane's folder listing is: read from the tab's navigation path,
// innermost entry first. It may be inside an archive or an application
// bundle, at the roots of several sources, or at a folder of one source.

import { isLocalSource, type FilterCriteria, type Source } from '$lib/bridge';
import type { PathSegment } from '$lib/state/navigationTypes';

import type { FolderItem } from './displayItem';
import { compareNames } from './sortItems';

export interface ArchiveLocation {
  archiveId: number;
  archivePath: string;
  /** The folder inside the archive; "" at its top. */
  innerPath: string;
}

export interface BundleLocation {
  bundlePath: string;
  subPath: string | null;
}

/** The path a listing names a source's root by: a local folder, or "/cloud-source/{id}". */
export const sourceRootPath = (source: Source): string =>
  isLocalSource(source) ? source.path : `/cloud-source/${source.id}`;

const REMOTE_ROOT = /^\/cloud-source\/\d+(?=\/|$)/;

/** A path as the user knows it: a drive's or share's own path instead of the listing's "/cloud-source/{id}/…". */
export const shownPath = (path: string): string =>
  REMOTE_ROOT.test(path) ? path.replace(REMOTE_ROOT, '') || '/' : path;

export function archiveLocation(path: readonly PathSegment[]): ArchiveLocation | null {
  const entry = path.findLast((s) => s.type === 'archive' || s.type === 'archive-folder');
  if (!entry || (entry.type !== 'archive' && entry.type !== 'archive-folder')) return null;
  return {
    archiveId: entry.archiveId,
    archivePath: entry.path,
    innerPath: path.at(-1) === entry ? entry.internalPath : '',
  };
}

export function bundleLocation(path: readonly PathSegment[]): BundleLocation | null {
  const entry = path.findLast((s) => s.type === 'bundle' || s.type === 'bundle-folder');
  if (!entry) return null;
  return { bundlePath: entry.path, subPath: entry.type === 'bundle-folder' ? entry.bundleSubPath : null };
}

/** What the inside of a bundle is listed as: the bundle path, then "/" and the sub path when there is one. */
export const bundleLocationText = (b: BundleLocation): string =>
  b.subPath ? `${b.bundlePath}/${b.subPath}` : b.bundlePath;

/** The source a "source-root" entry of the path chose, overriding the roots of several sources. */
export function sourceRootEntry(path: readonly PathSegment[]): { sourceId: number; path: string } | null {
  const entry = path.find((s) => s.type === 'source-root');
  return entry?.type === 'source-root' ? { sourceId: entry.sourceId, path: entry.path } : null;
}

/**
 * The root of the location: the chosen source root, else the first path
 * prefix of the filters, else the root of the source shown, else "/".
 */
export function locationRoot(
  path: readonly PathSegment[],
  filters: FilterCriteria,
  shownSource: Source | null,
): string {
  return sourceRootEntry(path)?.path ?? filters.pathPrefixes?.[0] ?? (shownSource ? sourceRootPath(shownSource) : '/');
}

/** The folder shown: the last entry's path, or the root. */
export const folderShown = (path: readonly PathSegment[], root: string): string => path.at(-1)?.path ?? root;

/** The sources whose roots are shown side by side, or null when the location is one source. */
export function multiSourceIds(
  filters: FilterCriteria,
  paneSourceId: number | null,
  sources: readonly Source[],
): number[] | null {
  const named = filters.sourceIds ?? [];
  if (named.length > 1) return [...named];
  if (named.length === 0 && paneSourceId === null && sources.length > 1) return sources.map((s) => s.id);
  return null;
}

/** One folder row per source, by name; with counts, sources without a match are left out. */
export function sourceRoots(
  ids: readonly number[],
  sources: readonly Source[],
  counts?: Readonly<Record<string, number>>,
): FolderItem[] {
  return sources
    .filter((s) => ids.includes(s.id))
    .map<FolderItem>((s) => ({
      type: 'folder',
      path: sourceRootPath(s),
      name: s.name,
      depth: 0,
      isExpanded: false,
      childCount: counts ? (counts[String(s.id)] ?? 0) : s.fileCount,
      sourceId: s.id,
      ...(isLocalSource(s) ? {} : { cloudFolderId: 'root' }),
    }))
    .filter((root) => !counts || root.childCount > 0)
    .sort((a, b) => compareNames(a.name, b.name));
}

/** A child path of a folder; "/" takes no second separator. */
export const childPath = (folder: string, name: string): string => (folder === '/' ? `/${name}` : `${folder}/${name}`);
