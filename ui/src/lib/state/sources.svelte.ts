// The user's sources as the native side lists them and which one the active
// tab shows. The selected source is not kept apart: it is the active tab's
// location, so the sidebar always marks the active tab's source. Selecting one
// resets the scope and filters too, so it lives above both, in sourceSelection.

import { invoke, isCloudSource, isLocalSource, isNetworkSource, failureText, type Source } from '$lib/bridge';

import { forgetFilteredSource } from '$lib/filters/filters.svelte';
import { settledSource } from './syncRuns';
import { tabStore } from './tabs.svelte';
import { toasts } from './toasts.svelte';
import { Computed, Value } from './value.svelte';

export const sources = new Value<Source[]>([]);

export const selectedSourceId = new Computed<number | null>(() => {
  const location = tabStore.getActiveLocation();
  return location?.type === 'source' ? location.sourceId : null;
});

export const selectedSource = new Computed<Source | null>(() => findSource(selectedSourceId.current));

export const localSources = new Computed(() => sources.current.filter(isLocalSource));
export const cloudSources = new Computed(() => sources.current.filter(isCloudSource));
export const networkSources = new Computed(() => sources.current.filter(isNetworkSource));

export function findSource(id: number | null | undefined): Source | null {
  return id === null || id === undefined ? null : (sources.current.find((s) => s.id === id) ?? null);
}

// Changes to the list. Each builds a new list, so an event that arrives
// between a command and its answer is never lost or doubled.

const byName = (a: Source, b: Source) => a.name.localeCompare(b.name);

/** Appends a source unless one with its id is listed, then sorts by name. */
export function insertSource(source: Source): void {
  if (findSource(source.id)) return;
  sources.current = [...sources.current, source].sort(byName);
}

/** Puts a source in the place of the listed one with its id; the order stays. */
export function replaceSource(source: Source): void {
  sources.current = sources.current.map((s) => (s.id === source.id ? source : s));
}

/** Changes fields of the source with `id` when `applies` accepts it. */
export function patchSource(id: number, fields: Partial<Source>, applies: (s: Source) => boolean = () => true): void {
  sources.current = sources.current.map((s) => (s.id === id && applies(s) ? ({ ...s, ...fields } as Source) : s));
}

/** Takes the source with `id` out of the list and the filters; answers it, or null when it was not listed. */
export function dropSource(id: number): Source | null {
  const source = findSource(id);
  if (source) sources.current = sources.current.filter((s) => s.id !== id);
  forgetFilteredSource(id);
  return source;
}

/** The path a view lists a source from: a local source's folder, "/" for a cloud drive. */
export function sourcePathOf(source: Source | null): string | null {
  if (!source) return null;
  if (isLocalSource(source)) return source.path;
  return isCloudSource(source) ? '/' : null;
}

// Reads of the list can overtake each other; only the newest one's answer is kept.
let newestRead = 0;

/**
 * Reads the list again. Answers null when the list was read, else the
 * failure's text; the list then stays as it was. An answer overtaken by a
 * newer read is dropped, so the list never goes back in time.
 */
export async function loadSources(): Promise<string | null> {
  const read = ++newestRead;
  try {
    const listed = await invoke('list_sources');
    if (read !== newestRead) return null;
    const shown = new Map(sources.current.map((s) => [s.id, s]));
    sources.current = listed.map((s) => settledSource(s, shown.get(s.id)));
    return null;
  } catch (failure) {
    console.error('Failed to load sources:', failure);
    return failureText(failure);
  }
}

export async function syncSource(id: number): Promise<void> {
  try {
    await invoke('sync_source', { id });
  } catch (failure) {
    console.error('Failed to start sync:', failure);
    toasts.error(`Failed to sync: ${failureText(failure)}`);
  }
}
