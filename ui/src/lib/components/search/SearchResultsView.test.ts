import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import type { ContentSearchHit } from '$lib/bridge';
import { applyFilters } from '$lib/state/filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { searchStore } from '$lib/state/search.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { bridge } from '../../../test/fakeBridge';
import { cloudSource, localSource } from '../../../test/sourceFixtures';

import SearchResultsView from './SearchResultsView.svelte';

const hit = (path: string, modified_at: number, fields: Partial<ContentSearchHit> = {}): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at,
  size: 10,
  snippet: null,
  remote_id: null,
  ...fields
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
    local_timed_out: false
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
const selectedPath = () => screen.queryAllByTestId('search-result-row').find((r) => r.getAttribute('aria-selected') === 'true')?.dataset.path;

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

  bridge.emit('cloud-search-results', { search_id: 5, provider: 'Dropbox', source_id: '2', results: [hit('/Newer.pdf', 99, { source_id: '2' })] });
  await vi.waitFor(() => expect(rowPaths()[0]).toBe('/Newer.pdf'));
  expect(selectedPath()).toBe('/data/Docs/a.pdf');
  expect(onSelectionChange.mock.lastCall?.[0]?.hit.path).toBe('/data/Docs/a.pdf');
  expect(screen.queryByText('Searching Dropbox...')).toBeNull();

  await fireEvent.keyDown(list, { key: 'Enter' });
  await fireEvent.keyDown(list, { key: 'Enter', ctrlKey: true });
  expect(onOpen).toHaveBeenCalledWith('/data/Docs/a.pdf');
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
