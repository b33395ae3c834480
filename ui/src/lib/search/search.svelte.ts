// The one content search of the window: started with "content_search", its
// local hits in the answer and its cloud hits as events, merged into one
// sorted list. A newer search supersedes an older one at once: its answer is
// dropped by the generation, its events by the search id.

import {
  createListenerGroup,
  failureText,
  invoke,
  type CloudSearchError,
  type CloudSearchResults,
  type ContentSearchHit,
  type ContentSortOrder,
  type SearchHealth,
} from '$lib/bridge';
import { enrichHit, mergeRows, sortRows, type SearchResultRow } from '$lib/search/results';

import { sources } from '$lib/state/sources.svelte';

export type SearchPhase = 'idle' | 'searching' | 'complete' | 'error';
export type HealthStatus = 'unknown' | 'ready' | 'degraded' | 'unavailable';

export interface CloudProgress {
  provider: string;
  sourceId: string;
  status: 'searching' | 'complete' | 'error';
  error: string | null;
}

export const MAX_RESULTS = 200;

// What the user is told about the desktop's search index, in place of the
// native reason (a D-Bus error name helps nobody); the reason goes to the log.
export const INDEX_STARTING =
  "The desktop's search index (Tracker) is not running yet, so file contents were not searched. It starts by itself soon after you log in: wait a moment, then press Enter to search again.";
export const INDEX_MISSING =
  "The desktop's search index (Tracker) is not installed, so file contents cannot be searched. Install the tracker and tracker-miner-fs packages, log in again, then search again.";

const progressKey = (provider: string, sourceId: string) => `${provider}-${sourceId}`;

/** A cloud event kept until the answer that names its search arrives. */
interface EarlyEvent {
  searchId: number;
  apply: () => void;
}

// The native side starts the cloud searches before it answers, so a quick
// failure (or a quick result) can arrive before the answer names its search.
const MAX_EARLY_EVENTS = 64;

export class SearchStore {
  #isActive = $state(false);
  #query = $state('');
  #results = $state.raw<SearchResultRow[]>([]);
  #phase = $state<SearchPhase>('idle');
  #error = $state<string | null>(null);
  #sortOrder = $state<ContentSortOrder>('DateModified');
  #healthStatus = $state<HealthStatus>('unknown');
  #healthMessage = $state<string | null>(null);
  #cloudProgress = $state.raw<ReadonlyMap<string, CloudProgress>>(new Map());
  #searchSourceCount = $state(0);
  #localTimedOut = $state(false);
  #searchedQuery = $state('');

  #generation = 0;
  #searchId = 0;
  #awaitingAnswer = false;
  #early: EarlyEvent[] = [];
  #healthChecked = false;
  readonly #events = createListenerGroup({
    'cloud-search-results': ({ payload }) => this.#cloudResults(payload),
    'cloud-search-error': ({ payload }) => this.#cloudError(payload),
    'cloud-search-complete': ({ payload }) => this.#cloudComplete(payload.search_id),
  });

  get isActive() {
    return this.#isActive;
  }
  get query() {
    return this.#query;
  }
  get results() {
    return this.#results;
  }
  get phase() {
    return this.#phase;
  }
  get error() {
    return this.#error;
  }
  get sortOrder() {
    return this.#sortOrder;
  }
  get healthStatus() {
    return this.#healthStatus;
  }
  get healthMessage() {
    return this.#healthMessage;
  }
  get cloudProgress() {
    return this.#cloudProgress;
  }
  get searchSourceCount() {
    return this.#searchSourceCount;
  }
  get localTimedOut() {
    return this.#localTimedOut;
  }
  /** The query has been edited since the shown search ran: its rows answer another question. */
  get queryEdited() {
    return (this.#phase === 'complete' || this.#phase === 'error') && this.#query.trim() !== this.#searchedQuery;
  }
  /** The local index did not answer: an empty local result means nothing was searched, not nothing found. */
  get localIndexDown() {
    return this.#healthStatus === 'degraded' || this.#healthStatus === 'unavailable';
  }

  /** Turns content search on; the first time, asks how the local index is. */
  async activate(): Promise<void> {
    this.#isActive = true;
    if (!this.#healthChecked) {
      this.#healthChecked = true;
      void this.#checkHealth();
    }
    this.#events.stop();
    try {
      await this.#events.start();
    } catch (failure) {
      console.error('Failed to listen to cloud search events:', failure);
    }
  }

  deactivate(): void {
    this.#isActive = false;
    this.#query = '';
    this.#results = [];
    this.#phase = 'idle';
    this.#error = null;
    this.#searchId = 0;
    this.#awaitingAnswer = false;
    this.#early = [];
    this.#cloudProgress = new Map();
    this.#localTimedOut = false;
    this.#searchedQuery = '';
    this.#events.stop();
  }

  setQuery(text: string): void {
    this.#query = text;
  }

  setSortOrder(order: ContentSortOrder): void {
    this.#sortOrder = order;
    if (this.#results.length) this.#results = sortRows(this.#results, order);
  }

  enrichHit(hit: ContentSearchHit): SearchResultRow {
    return enrichHit(hit, sources.current);
  }

  /** Searches the query under the scope paths; a blank query does nothing. */
  async executeSearch(scopePaths: string[], extensions?: string[] | null, sourceIds?: number[] | null): Promise<void> {
    const query = this.#query.trim();
    if (!query) return;
    const generation = ++this.#generation;
    this.#searchedQuery = query;
    this.#phase = 'searching';
    this.#error = null;
    this.#cloudProgress = new Map();
    this.#localTimedOut = false;
    this.#searchSourceCount = scopePaths.length;
    this.#awaitingAnswer = true;
    this.#early = [];
    // The index may have started (or stopped) since it was last asked; the
    // answer is taken before the results, so they are read in its light.
    const health = this.#checkHealth();
    try {
      const answer = await invoke('content_search', {
        query,
        scopePaths,
        extensions: extensions ?? null,
        sourceIds: sourceIds ?? null,
        maxResults: MAX_RESULTS,
        sortOrder: this.#sortOrder,
      });
      await health;
      if (generation !== this.#generation) return;
      this.#searchId = answer.search_id;
      this.#localTimedOut = answer.local_timed_out;
      this.#results = answer.results.map((hit) => this.enrichHit(hit));
      this.#searchSourceCount = scopePaths.length + answer.cloud_providers.length;
      const waiting = answer.cloud_providers.map((p): [string, CloudProgress] => [
        progressKey(p.provider, p.source_id),
        { provider: p.provider, sourceId: p.source_id, status: 'searching', error: null },
      ]);
      this.#cloudProgress = new Map(waiting);
      // With cloud results still to come, an empty list is not yet an answer.
      this.#phase = waiting.length === 0 || this.#results.length > 0 ? 'complete' : 'searching';
      this.#applyEarlyEvents();
    } catch (failure) {
      if (generation !== this.#generation) return;
      this.#awaitingAnswer = false;
      this.#early = [];
      this.#error = failureText(failure);
      this.#phase = 'error';
    }
  }

  #applyEarlyEvents(): void {
    const early = this.#early;
    this.#awaitingAnswer = false;
    this.#early = [];
    for (const event of early) if (this.#current(event.searchId)) event.apply();
  }

  /** Applies an event of the shown search; one that may belong to the search awaiting its answer waits for it. */
  #take(searchId: number, apply: () => void): void {
    if (this.#current(searchId)) return apply();
    if (this.#awaitingAnswer && searchId > this.#searchId && this.#early.length < MAX_EARLY_EVENTS)
      this.#early.push({ searchId, apply });
  }

  async #checkHealth(): Promise<void> {
    try {
      this.#takeHealth(await invoke('search_health'));
    } catch (failure) {
      console.warn('Failed to ask how the search index is:', failure);
      this.#healthStatus = 'unavailable';
      this.#healthMessage = failureText(failure);
    }
  }

  #takeHealth(health: SearchHealth): void {
    if (health.status === 'Ready') {
      this.#healthStatus = 'ready';
      this.#healthMessage = null;
    } else if (health.status === 'Degraded') {
      console.warn('The search index is not answering:', health.reason);
      this.#healthStatus = 'degraded';
      this.#healthMessage = INDEX_STARTING;
    } else if (health.status === 'Unavailable') {
      console.warn('The search index is missing:', health.reason);
      this.#healthStatus = 'unavailable';
      this.#healthMessage = INDEX_MISSING;
    }
  }

  #current(searchId: number): boolean {
    return this.#searchId !== 0 && searchId === this.#searchId;
  }

  #setProgress(change: (p: CloudProgress, key: string) => CloudProgress): void {
    this.#cloudProgress = new Map([...this.#cloudProgress].map(([key, p]) => [key, change(p, key)]));
  }

  #cloudResults(payload: CloudSearchResults): void {
    this.#take(payload.search_id, () => this.#addCloudResults(payload));
  }

  #addCloudResults(payload: CloudSearchResults): void {
    const rows = payload.results.map((hit) => this.enrichHit(hit));
    this.#results = mergeRows(this.#results, rows, sources.current, this.#sortOrder);
    const key = progressKey(payload.provider, payload.source_id);
    this.#setProgress((p, k) => (k === key ? { ...p, status: 'complete' } : p));
    if (this.#phase === 'searching') this.#phase = 'complete';
  }

  #cloudError(payload: CloudSearchError): void {
    this.#take(payload.search_id, () =>
      this.#setProgress((p) => (p.provider === payload.provider ? { ...p, status: 'error', error: payload.error } : p)),
    );
  }

  #cloudComplete(searchId: number): void {
    this.#take(searchId, () => this.#finishCloud());
  }

  #finishCloud(): void {
    this.#setProgress((p) => (p.status === 'searching' ? { ...p, status: 'complete' } : p));
    if (this.#phase === 'searching') this.#phase = 'complete';
  }
}

export const searchStore = new SearchStore();
