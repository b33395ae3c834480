// The flat listing of a pane as a sparse window: a first page of 300 rows
// with a count, then the pages the user scrolls to. Each full listing raises
// the pane's load generation, and an answer of an older generation is
// dropped; the listing's read group interrupts older reads natively.

import { SvelteSet } from 'svelte/reactivity';

import {
  classifyFailure,
  failureText,
  invoke,
  isInvalidQuery,
  type FilterCriteria,
  type IndexedFile,
  type SortColumn,
} from '$lib/bridge';
import { defaultCriteria, hasActiveFilters } from '$lib/filters/criteria';
import { currentSortColumn, currentSortDirection } from '$lib/state/listingSort.svelte';
import { settings } from '$lib/state/settings.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { findSource, listingTabs, type IndexRange, type ListingTabState } from './listingTabs';
import { readLimiter, isStaleRead } from './readLimiter';
import { currentReadGeneration, nextReadGeneration, paneKey, readGroup, type PaneKey } from './readGroups';

export const PAGE_SIZE = 200;
export const FIRST_PAGE_SIZE = Math.ceil(PAGE_SIZE * 1.5);
const POOL_RETRY_MS = 1500;

export interface LoadOptions {
  /** Keep the pane's expanded archives and their loaded members. */
  preserveExpansion?: boolean;
  retryAttempt?: number;
}

const loadGenerations = new Map<PaneKey, number>();
const loadGeneration = (key: PaneKey) => loadGenerations.get(key) ?? 0;

/** Archives whose members are being read, in any pane. */
export const loadingArchives = new SvelteSet<string>();

/** Panes whose first page is outstanding, so an empty list reads "Loading…" rather than "No files". */
export const loadingPanes = new SvelteSet<PaneKey>();

/** Page requests in flight, by pane and load generation, so a pause of the scroll does not ask twice. */
const pagesInFlight = new Map<PaneKey, { gen: number; ranges: IndexRange[] }>();

const covers = (ranges: readonly IndexRange[], offset: number, limit: number) =>
  ranges.some((r) => r.start <= offset && r.end >= offset + limit);

function paneTab(key: PaneKey): { id: string; state: ListingTabState } | null {
  const tabs = listingTabs();
  const id = tabs.tabIdOf(key);
  const state = id ? tabs.stateOf(id) : null;
  return id && state ? { id, state } : null;
}

const update = (tabId: string, patch: Partial<ListingTabState>) => listingTabs().update(tabId, patch);

interface Query {
  sourceId: number | null;
  filters: FilterCriteria;
  sortBy: SortColumn;
  sortDir: 'asc' | 'desc';
  showHidden: boolean;
  cancelGroup: string;
  cancelGen: number;
}

/** A read of the pane's listing: its sort ("name", "asc" when it has none) and the hidden-files setting. */
function queryOf(
  state: ListingTabState,
  sourceId: number | null,
  filters: FilterCriteria,
  cancelGroup: string,
  cancelGen: number,
): Query {
  return {
    sourceId,
    filters,
    sortBy: state.sortColumn ?? 'name',
    sortDir: state.sortDirection ?? 'asc',
    showHidden: settings.showHidden.current,
    cancelGroup,
    cancelGen,
  };
}

function readPage(q: Query, offset: number, limit: number): Promise<IndexedFile[]> {
  const { sourceId, filters, ...rest } = q;
  if (hasActiveFilters(filters)) return invoke('get_filtered_files', { filters, limit, offset, ...rest });
  if (sourceId !== null) return invoke('get_files', { sourceId, limit, offset, ...rest });
  return Promise.resolve([]);
}

function readCount(q: Query): Promise<number> {
  const { filters, showHidden, cancelGroup, cancelGen, sourceId } = q;
  if (hasActiveFilters(filters))
    return invoke('get_filtered_file_count', { filters, showHidden, cancelGroup, cancelGen });
  if (sourceId !== null) return invoke('get_file_count', { sourceId, showHidden, cancelGroup, cancelGen });
  return Promise.resolve(0);
}

/** A failure the pane passes over without a word: superseded, cancelled or an unparsable query. */
function isExpected(failure: unknown): boolean {
  if (isStaleRead(failure)) return true;
  const kind = classifyFailure(failure).type;
  return kind === 'readCancelled' || kind === 'invalidQuery';
}

const EMPTY_LISTING = (): Partial<ListingTabState> => ({ fileWindow: new Map(), totalCount: 0, loadedRanges: [] });

/**
 * Reloads the pane's flat listing from the top. Rows arrive as the first
 * page; the count follows; until then a source's stored file count gives
 * skeleton rows for the whole listing, and a filtered listing is as long
 * as its first page.
 */
export async function loadFilesForPane(
  paneId: string | null | undefined,
  sourceId: number | null,
  filters: FilterCriteria | undefined,
  sourcePath: string | null,
  options: LoadOptions = {},
): Promise<void> {
  const key = paneKey(paneId);
  const gen = loadGeneration(key) + 1;
  loadGenerations.set(key, gen);
  const group = readGroup(key, 'files');
  const cancelGen = nextReadGeneration(group);
  const tab = paneTab(key);
  if (!tab) return;
  const criteria = filters ?? defaultCriteria();
  const carried: Partial<ListingTabState> = options.preserveExpansion
    ? { archiveContents: tab.state.archiveContents, expandedArchives: tab.state.expandedArchives }
    : { archiveContents: new Map(), expandedArchives: new Set() };
  const active = hasActiveFilters(criteria);
  if (sourceId === null && !active) {
    update(tab.id, { ...EMPTY_LISTING(), archiveContents: new Map(), expandedArchives: new Set() });
    return;
  }
  const estimate = sourceId !== null && !active ? (findSource(sourceId)?.fileCount ?? 0) : 0;
  if (estimate > 0) update(tab.id, { totalCount: estimate, fileWindow: new Map(), loadedRanges: [], ...carried });
  const query = queryOf(tab.state, sourceId, criteria, group, cancelGen);
  const isStale = () => loadGeneration(key) !== gen;
  loadingPanes.add(key);
  // The first page leaves in the caller's turn, before the page redraws for
  // the change that asked for it (a key typed into the name field).
  const page = readLimiter
    .runAtOnce(() => readPage(query, 0, FIRST_PAGE_SIZE), isStale)
    .then((rows) => {
      if (isStale()) return rows.length;
      update(tab.id, {
        fileWindow: new Map(rows.map((row, i) => [i, row])),
        totalCount: firstPageTotal(rows.length, estimate),
        loadedRanges: rows.length > 0 ? [{ start: 0, end: rows.length }] : [],
        ...carried,
      });
      return rows.length;
    });
  // Asked for once the first page is in, so that it never competes with the
  // rows on screen; a short first page is the whole listing and needs none.
  const count = page.then(async (rows) => {
    if (rows < FIRST_PAGE_SIZE) return;
    const total = await readLimiter.run(() => readCount(query), isStale);
    if (!isStale()) update(tab.id, { totalCount: total });
  });
  const [pageResult] = await Promise.allSettled([page]);
  if (!isStale()) loadingPanes.delete(key);
  const [countResult] = await Promise.allSettled([count]);
  const attempt = options.retryAttempt ?? 0;
  settle(pageResult, countResult, {
    isStale,
    tabId: tab.id,
    attempt,
    retry: () =>
      void loadFilesForPane(paneId, sourceId, filters, sourcePath, { ...options, retryAttempt: attempt + 1 }),
  });
}

/**
 * The listing's length as its first page tells it until the count comes: a
 * short page is the whole listing; a full one is at least as long, or as
 * long as the source's stored count. The length of the listing before
 * (another filter, another source) says nothing of this one.
 */
function firstPageTotal(rows: number, estimate: number): number {
  return rows < FIRST_PAGE_SIZE ? rows : Math.max(estimate, rows);
}

interface Settling {
  isStale: () => boolean;
  tabId: string;
  attempt: number;
  retry: () => void;
}

function settle(page: PromiseSettledResult<unknown>, count: PromiseSettledResult<unknown>, s: Settling): void {
  const failures = [page, count].flatMap((r) => (r.status === 'rejected' ? [r.reason] : []));
  if (s.isStale()) return;
  // An incomplete name query ("readme AND") matches nothing yet: the rows of
  // the listing before it would be a false answer.
  if (failures.some(isInvalidQuery)) return update(s.tabId, EMPTY_LISTING());
  if (failures.some(isExpected)) return;
  if (page.status === 'fulfilled') {
    if (count.status === 'rejected') console.warn('File count query failed; keeping painted page:', count.reason);
    return;
  }
  console.error('Failed to load files for pane:', page.reason);
  // Every read connection was busy: one more try, unless a newer listing starts meanwhile.
  if (classifyFailure(page.reason).type === 'poolExhausted' && s.attempt === 0) {
    setTimeout(() => {
      if (!s.isStale()) s.retry();
    }, POOL_RETRY_MS);
    return;
  }
  toasts.error(`Failed to load files: ${failureText(page.reason)}`);
  update(s.tabId, EMPTY_LISTING());
}

/**
 * Loads rows [offset, offset + limit) of the pane's listing unless they are
 * loaded already. Pages keep the group's generation, so they never cancel
 * the listing they belong to.
 */
export async function loadFileWindowForPane(
  paneId: string | null | undefined,
  sourceId: number | null,
  filters: FilterCriteria | undefined,
  offset: number,
  limit: number,
): Promise<void> {
  const key = paneKey(paneId);
  const tab = paneTab(key);
  if (!tab || limit <= 0 || covers(tab.state.loadedRanges, offset, limit)) return;
  const criteria = filters ?? defaultCriteria();
  if (sourceId === null && !hasActiveFilters(criteria)) return;
  const gen = loadGeneration(key);
  const inFlight = pagesInFlight.get(key)?.gen === gen ? pagesInFlight.get(key)! : { gen, ranges: [] };
  if (covers(inFlight.ranges, offset, limit)) return;
  const range = { start: offset, end: offset + limit };
  inFlight.ranges.push(range);
  pagesInFlight.set(key, inFlight);
  const group = readGroup(key, 'files');
  const query = queryOf(tab.state, sourceId, criteria, group, currentReadGeneration(group));
  const isStale = () => loadGeneration(key) !== gen;
  try {
    const rows = await readLimiter.run(() => readPage(query, offset, limit), isStale);
    if (isStale()) return;
    const current = listingTabs().stateOf(tab.id);
    if (!current) return;
    const fileWindow = new Map(current.fileWindow);
    rows.forEach((row, k) => fileWindow.set(offset + k, row));
    update(tab.id, {
      fileWindow,
      loadedRanges: [...current.loadedRanges, { start: offset, end: offset + rows.length }],
    });
  } catch (failure) {
    if (!isExpected(failure) && !isStale()) console.error('Failed to load file window for pane:', failure);
  } finally {
    inFlight.ranges.splice(inFlight.ranges.indexOf(range), 1);
  }
}

/** The source a pane's active tab shows, and its local path (null for other kinds). */
export function paneSource(pane: string | null | undefined): { sourceId: number | null; sourcePath: string | null } {
  const location = paneTab(paneKey(pane))?.state.location;
  const sourceId = location?.type === 'source' ? location.sourceId : null;
  const source = findSource(sourceId);
  return { sourceId, sourcePath: source?.type === 'local' ? source.path : null };
}

/**
 * Sorts the pane by a column: the current column flips its direction, a new
 * one starts ascending. The folder, column and grid views follow the tab's
 * sort by themselves; the flat listing reloads.
 */
export function setSortColumn(column: SortColumn, paneId: string | null | undefined): void {
  const key = paneKey(paneId);
  const tab = paneTab(key);
  const currentColumn = tab?.state.sortColumn ?? currentSortColumn.current;
  const currentDirection = tab?.state.sortDirection ?? currentSortDirection.current;
  const sortDirection = column === currentColumn ? (currentDirection === 'asc' ? 'desc' : 'asc') : 'asc';
  if (tab) update(tab.id, { sortColumn: column, sortDirection });
  currentSortColumn.current = column;
  currentSortDirection.current = sortDirection;
  const filters = tab?.state.filters;
  const { sourceId, sourcePath } = paneSource(key);
  if (sourceId !== null || (filters && hasActiveFilters(filters)))
    void loadFilesForPane(paneId, sourceId, filters, sourcePath, { preserveExpansion: true });
}

/** Reads an archive's members into the pane, once; the members show under the archive when it is expanded. */
export async function loadArchiveContents(
  archiveId: number,
  archivePath: string,
  paneId: string | null | undefined,
): Promise<void> {
  const tab = paneTab(paneKey(paneId));
  if (!tab || tab.state.archiveContents.has(archivePath) || loadingArchives.has(archivePath)) return;
  loadingArchives.add(archivePath);
  try {
    const members = await invoke('get_archive_contents', { archiveId });
    const current = listingTabs().stateOf(tab.id);
    if (current) update(tab.id, { archiveContents: new Map(current.archiveContents).set(archivePath, members) });
  } catch (failure) {
    console.error('Failed to load archive contents:', failure);
  } finally {
    loadingArchives.delete(archivePath);
  }
}

export function toggleArchiveExpanded(archiveId: number, archivePath: string, paneId: string | null | undefined): void {
  const tab = paneTab(paneKey(paneId));
  if (!tab) return;
  const expanded = new Set(tab.state.expandedArchives);
  if (expanded.delete(archivePath)) {
    update(tab.id, { expandedArchives: expanded });
    return;
  }
  update(tab.id, { expandedArchives: expanded.add(archivePath) });
  void loadArchiveContents(archiveId, archivePath, paneId);
}
