import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import type { ContentSearchHit } from '$lib/bridge';
import { applyFilters } from '$lib/filters/filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource } from '../../test/sourceFixtures';

import SearchResultsView from './SearchResultsView.svelte';

const hit = (path: string, modified_at: number, fields: Partial<ContentSearchHit> = {}): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at,
  size: 10,
  snippet: null,
  remote_id: null,
  ...fields,
});

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  applyFilters({ sourceIds: [], typeFilters: [] });
  sources.current = [localSource(1, 'Docs'), cloudSource(2, 'Box')];
  bridge.answer('search_health', { status: 'Ready' });
  bridge.answer('content_search', {
    results: [hit('/data/Docs/c.pdf', 30), hit('/data/Docs/b.txt', 20), hit('/data/Docs/a.pdf', 10)],
    search_id: 5,
    cloud_providers: [{ provider: 'Dropbox', source_id: '2' }],
    local_timed_out: false,
  });
  searchStore.deactivate();
  await searchStore.activate();
  searchStore.setQuery('report');
  await searchStore.executeSearch(['/data/Docs']);
});
afterEach(() => {
  cleanup();
  searchStore.deactivate();
});

const rowPaths = () => screen.queryAllByTestId('search-result-row').map((r) => r.dataset.path);
const selectedPath = () =>
  screen.queryAllByTestId('search-result-row').find((r) => r.getAttribute('aria-selected') === 'true')?.dataset.path;

it('keeps the selected file when cloud results sort above it, and tells the host', async () => {
  const onSelectionChange = vi.fn();
  const onOpen = vi.fn();
  const onReveal = vi.fn();
  render(SearchResultsView, { sourceCount: 2, onOpen, onReveal, onSelectionChange });
  expect(screen.getByText('Searching Dropbox...')).toBeTruthy();
  const list = screen.getByRole('listbox', { name: 'Search results' });
  await fireEvent.keyDown(list, { key: 'ArrowDown' });
  await fireEvent.keyDown(list, { key: 'ArrowDown' });
  expect(selectedPath()).toBe('/data/Docs/a.pdf');

  bridge.emit('cloud-search-results', {
    search_id: 5,
    provider: 'Dropbox',
    source_id: '2',
    results: [hit('/Newer.pdf', 99, { source_id: '2' })],
  });
  await vi.waitFor(() => expect(rowPaths()[0]).toBe('/Newer.pdf'));
  expect(selectedPath()).toBe('/data/Docs/a.pdf');
  expect(onSelectionChange.mock.lastCall?.[0]?.hit.path).toBe('/data/Docs/a.pdf');
  expect(screen.queryByText('Searching Dropbox...')).toBeNull();

  await fireEvent.keyDown(list, { key: 'Enter' });
  await fireEvent.keyDown(list, { key: 'Enter', ctrlKey: true });
  expect(onOpen.mock.lastCall?.[0]?.hit.path).toBe('/data/Docs/a.pdf');
  expect(onReveal).toHaveBeenCalledWith('/data/Docs/a.pdf');
});

it('narrows the rows by the type filter and counts what it hides', async () => {
  applyFilters({ sourceIds: [], typeFilters: ['PDF'] });
  render(SearchResultsView, { sourceCount: 2, onOpen: vi.fn(), onReveal: vi.fn() });
  expect(rowPaths()).toEqual(['/data/Docs/c.pdf', '/data/Docs/a.pdf']);
  expect(screen.getByTestId('search-result-count').textContent).toBe('2 of 3 results');

  applyFilters({ sourceIds: [], typeFilters: ['md'] });
  await screen.findByTestId('search-empty-state');
  expect(screen.getByText("No files match 'report'")).toBeTruthy();
  expect(screen.getByText('Searched across 2 sources')).toBeTruthy();
});

it('shows a failed provider and the failure of the search', async () => {
  render(SearchResultsView, { sourceCount: 2, onOpen: vi.fn(), onReveal: vi.fn() });
  bridge.emit('cloud-search-error', { search_id: 5, provider: 'Dropbox', error: 'Cloud search timed out for Dropbox' });
  await screen.findByText('Dropbox search unavailable — Cloud search timed out for Dropbox');

  bridge.fail('content_search', 'Search index is not reachable');
  await searchStore.executeSearch(['/data/Docs']);
  await screen.findByTestId('search-error');
  expect(screen.getByTestId('search-error').textContent).toBe('Search index is not reachable');
});

it('says the index did not answer instead of "no match", and clears that once it answers', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const degraded = {
    status: 'Degraded',
    reason: 'GDBus.Error:org.freedesktop.DBus.Error.NameHasNoOwner: Could not activate remote peer',
  } as const;
  bridge.answer('search_health', degraded);
  const none = { results: [], search_id: 6, cloud_providers: [], local_timed_out: false };
  bridge.answer('content_search', none);
  searchStore.setQuery('Ramey');
  await searchStore.executeSearch(['/data/Docs']);
  render(SearchResultsView, { sourceCount: 1, onOpen: vi.fn(), onReveal: vi.fn() });
  const notRun = screen.getByTestId('search-not-run').textContent ?? '';
  expect(notRun).toContain('File contents were not searched');
  expect(notRun).toContain("The desktop's search index (Tracker) is not running yet");
  expect(document.body.textContent).not.toMatch(/GDBus|No files match/);
  expect(warn).toHaveBeenCalledWith('The search index is not answering:', degraded.reason);

  // Rows found while the index still does not answer come with the warning above them.
  bridge.answer('content_search', { ...none, results: [hit('/data/Docs/Ramey.txt', 5, { match_type: 'Filename' })] });
  await searchStore.executeSearch(['/data/Docs']);
  await vi.waitFor(() => expect(rowPaths()).toEqual(['/data/Docs/Ramey.txt']));
  expect(screen.getByRole('status').textContent).toContain('is not running yet');

  bridge.answer('search_health', { status: 'Ready' });
  bridge.answer('content_search', none);
  await searchStore.executeSearch(['/data/Docs']);
  await screen.findByTestId('search-empty-state');
  expect(screen.queryByRole('status')).toBeNull();
  expect(screen.getByTestId('search-empty-state').textContent).toContain("No files match 'Ramey'");

  bridge.answer('search_health', { status: 'Unavailable', reason: 'not installed' });
  await searchStore.executeSearch(['/data/Docs']);
  await vi.waitFor(() =>
    expect(screen.getByTestId('search-not-run').textContent).toContain(
      'Install the tracker and tracker-miner-fs packages',
    ),
  );
  warn.mockRestore();
});

it('shows no rows of an older query once the query is edited, until it is searched', async () => {
  render(SearchResultsView, { sourceCount: 2, onOpen: vi.fn(), onReveal: vi.fn() });
  expect(rowPaths()).toHaveLength(3);
  searchStore.setQuery('reports 2024 ');
  await vi.waitFor(() => expect(rowPaths()).toEqual([]));
  expect(screen.getByTestId('search-query-edited').textContent?.trim()).toBe(
    "Press Enter to search for 'reports 2024'",
  );
  searchStore.setQuery('report');
  await vi.waitFor(() => expect(rowPaths()).toHaveLength(3));
  searchStore.setQuery('reports 2024');
  await searchStore.executeSearch(['/data/Docs']);
  await vi.waitFor(() => expect(rowPaths()).toHaveLength(3));
  expect(screen.queryByTestId('search-query-edited')).toBeNull();
});

it('offers Reveal in File Manager only for hits on this computer', async () => {
  const onReveal = vi.fn();
  render(SearchResultsView, { sourceCount: 2, onOpen: vi.fn(), onReveal });
  bridge.emit('cloud-search-results', {
    search_id: 5,
    provider: 'Dropbox',
    source_id: '2',
    results: [hit('/Newer.pdf', 99, { source_id: '2', remote_id: 'id:1' })],
  });
  await vi.waitFor(() => expect(rowPaths()[0]).toBe('/Newer.pdf'));
  const rows = () => screen.getAllByTestId('search-result-row');
  const list = screen.getByRole('listbox', { name: 'Search results' });

  await fireEvent.keyDown(list, { key: 'ArrowUp' });
  expect(selectedPath()).toBe('/Newer.pdf');
  await fireEvent.keyDown(list, { key: 'Enter', ctrlKey: true });
  expect(onReveal).not.toHaveBeenCalled();
  await fireEvent.contextMenu(rows()[0]);
  expect(screen.queryByRole('menuitem', { name: 'Reveal in File Manager' })).toBeNull();
  expect(screen.getByRole('menuitem', { name: 'Open in Browser' })).toBeTruthy();

  await fireEvent.contextMenu(rows()[1]);
  await fireEvent.click(await screen.findByRole('menuitem', { name: 'Reveal in File Manager' }));
  expect(onReveal).toHaveBeenCalledWith('/data/Docs/c.pdf');
});
