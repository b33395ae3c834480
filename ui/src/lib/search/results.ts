// The rows of content search: what one hit shows, how cloud hits meet the
// local copies of the same files, and the three orders of the list.

import {
  isCloudSource,
  withForwardSlashes,
  type ContentSearchHit,
  type ContentSortOrder,
  type Source,
} from '$lib/bridge';
import { formatAge, formatSize } from '$lib/format';
import { compareNames } from '$lib/views/sortItems';

export interface SearchResultRow {
  hit: ContentSearchHit;
  name: string;
  /** The extension in upper case, or "". */
  type: string;
  sizeFormatted: string;
  dateFormatted: string;
  sourceName: string;
  isCloud: boolean;
  breadcrumb: string;
}

const BREADCRUMB_SEPARATOR = ' \u203a ';

/** The last component of the path (backslashes read as slashes but on Linux); the raw path when it has none. */
export function hitName(path: string, linux?: boolean): string {
  const last = withForwardSlashes(path, linux).split('/').pop() ?? '';
  return last || path;
}

/** The text after the last dot, in upper case, unless that dot starts the name. */
export function hitType(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : '';
}

const rootOf = (source: Source | undefined): string | null => (source?.type === 'local' ? source.path : null);

function folderParts(path: string): string[] {
  return path.split('/').filter(Boolean).slice(0, -1);
}

/** The path below the root without its leading slash, when the path lies there. */
function belowRoot(path: string, root: string): string | null {
  if (!path.startsWith(root)) return null;
  return path.slice(root.length).replace(/^\/+/, '');
}

/** Where the file lies: the source and the folders between it and the file. */
export function breadcrumbOf(path: string, source: Source | undefined): string {
  if (!source) return folderParts(path).slice(-3).join(BREADCRUMB_SEPARATOR);
  const root = rootOf(source);
  const rest = root !== null ? (belowRoot(path, root) ?? path) : path;
  return [source.name, ...folderParts(`/${rest}`)].join(BREADCRUMB_SEPARATOR);
}

export function enrichHit(hit: ContentSearchHit, sources: readonly Source[], now: Date = new Date()): SearchResultRow {
  const source = sources.find((s) => String(s.id) === hit.source_id);
  const name = hitName(hit.path);
  return {
    hit,
    name,
    type: hitType(name),
    sizeFormatted: hit.size > 0 ? formatSize(hit.size) : '',
    dateFormatted: formatAge(hit.modified_at, now),
    sourceName: source?.name ?? '',
    isCloud: source ? isCloudSource(source) : false,
    breadcrumb: breadcrumbOf(hit.path, source),
  };
}

/**
 * What makes two rows the same file: a cloud row's path, a local row's path
 * below its source's root, in lower case. A local copy of a synchronised
 * cloud folder thereby meets its cloud twin.
 */
export function dedupeKey(row: SearchResultRow, sources: readonly Source[]): string {
  const path = row.hit.path;
  if (row.isCloud) return path.toLowerCase();
  const root = rootOf(sources.find((s) => String(s.id) === row.hit.source_id));
  if (root && path.startsWith(root)) return path.slice(root.length).toLowerCase();
  return path.toLowerCase();
}

/** A name match weighs more than a content match; a snippet adds to either. */
export function resultScore(row: SearchResultRow): number {
  return (row.hit.match_type === 'Filename' ? 2 : 0) + (row.hit.snippet ? 1 : 0);
}

export function sortRows(rows: readonly SearchResultRow[], order: ContentSortOrder): SearchResultRow[] {
  const sorted = [...rows];
  if (order === 'Name') sorted.sort((a, b) => compareNames(a.name, b.name));
  else if (order === 'Size') sorted.sort((a, b) => b.hit.size - a.hit.size);
  else sorted.sort((a, b) => b.hit.modified_at - a.hit.modified_at);
  return sorted;
}

/**
 * Merges a batch of cloud rows: one whose file is already listed replaces
 * that row in place only when it scores strictly higher; new files are
 * appended, and the whole list is sorted again.
 */
export function mergeRows(
  current: readonly SearchResultRow[],
  incoming: readonly SearchResultRow[],
  sources: readonly Source[],
  order: ContentSortOrder,
): SearchResultRow[] {
  const merged = [...current];
  const at = new Map(merged.map((row, i) => [dedupeKey(row, sources), i]));
  const added: SearchResultRow[] = [];
  for (const row of incoming) {
    const i = at.get(dedupeKey(row, sources));
    if (i === undefined) added.push(row);
    else if (resultScore(row) > resultScore(merged[i])) merged[i] = row;
  }
  return sortRows([...merged, ...added], order);
}

/**
 * The selected index once the shown list changes: a longer list after a
 * non-empty one keeps the selected file where it went; otherwise the first row.
 */
export function keptSelection(
  before: readonly SearchResultRow[],
  index: number,
  after: readonly SearchResultRow[],
): number {
  if (after.length === 0 || after.length < before.length || before.length === 0) return 0;
  const path = before[index]?.hit.path;
  const found = path === undefined ? -1 : after.findIndex((r) => r.hit.path === path);
  return found >= 0 ? found : 0;
}

/** The name split around the first case-blind occurrence of the query, for marking it. */
export function markedName(name: string, query: string): { before: string; match: string; after: string } | null {
  const q = query.trim();
  if (!q) return null;
  const at = name.toLowerCase().indexOf(q.toLowerCase());
  if (at < 0) return null;
  return { before: name.slice(0, at), match: name.slice(at, at + q.length), after: name.slice(at + q.length) };
}
