import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Source } from '$lib/bridge';
import { filterBarHandle } from '$lib/page/filterBarHandle';
import { activeFilters, applyFilters, availableExtensions, filterSourceId } from '$lib/filters/filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource, networkSource } from '../../test/sourceFixtures';

import FilterBar from './FilterBar.svelte';

const toastTexts = () => toasts.current.map((t) => `${t.type}: ${t.message}`);
const criteria = () => JSON.parse(JSON.stringify(activeFilters.current));

function showSource(id: number | null, list: Source[]) {
  sources.current = list;
  filterSourceId.current = id;
  if (id !== null) tabStore.initializeDefaultTab({ type: 'source', sourceId: id });
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  applyFilters({ sourceIds: [], typeFilters: [] });
  searchStore.deactivate();
  availableExtensions.current = ['md', 'pdf', 'png'];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  bridge.answer('get_tag_filter_mode', 'or');
  bridge.answer('get_filtered_file_count', 0);
  bridge.answer('validate_search_query', { state: 'valid', message: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the name search', () => {
  it('applies each keystroke at once, validates only the last text, and leaves a text it already holds alone', async () => {
    vi.useFakeTimers();
    showSource(1, [localSource(1, 'Docs')]);
    render(FilterBar);
    const input = screen.getByTestId('search-input') as HTMLInputElement;
    const stored: unknown[] = [];
    for (const text of ['i', 'in', 'inv', 'invo', 'invoice AND']) {
      input.value = text;
      await fireEvent.input(input);
      stored.push(activeFilters.current.searchText);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(stored).toEqual(['i', 'in', 'inv', 'invo', 'invoice AND']);
    expect(criteria()).toEqual({ sourceIds: [1], typeFilters: [], searchText: 'invoice AND' });
    bridge.answer('validate_search_query', { state: 'incomplete', message: null });
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.calls.filter((c) => c.command === 'validate_search_query').map((c) => c.args)).toEqual([
      { query: 'invoice AND' },
    ]);
    expect(screen.getByTestId('search-validity-indicator').textContent?.trim()).toBe(
      'Keep typing to complete your query',
    );

    // Blanks typed ahead of a word are no query yet, and stay in the field.
    await fireEvent.click(screen.getByTitle('Clear search'));
    const before = activeFilters.current;
    input.value = '  ';
    await fireEvent.input(input);
    expect(activeFilters.current).toBe(before);
    expect(input.value).toBe('  ');
    expect(screen.queryByTestId('search-validity-indicator')).toBeNull();
  });
});

describe('the source and content-search controls', () => {
  it('offers local and cloud sources in sections, no network shares, and says when there are none', async () => {
    showSource(null, []);
    const { unmount } = render(FilterBar);
    await userEvent.click(screen.getByTestId('source-filter-button'));
    expect(screen.getByTestId('source-filter-panel').textContent).toContain('No sources added');
    unmount();

    showSource(null, [localSource(1, 'Docs'), cloudSource(2, 'Box'), networkSource(3, 'Share')]);
    render(FilterBar);
    await userEvent.click(screen.getByTestId('source-filter-button'));
    const panel = screen.getByTestId('source-filter-panel');
    const entries = [...panel.querySelectorAll('.fb-section, label')].map((e) => e.textContent?.trim());
    expect(entries).toEqual(['Local Sources', 'Docs', 'Cloud Sources', 'Box']);
    await userEvent.click(within(panel).getByLabelText('Box'));
    expect(criteria().sourceIds).toEqual([2]);
    expect(screen.getByTestId('source-filter-panel')).toBeTruthy();
  });

  it('refuses content search over network shares only, with the reason', async () => {
    showSource(3, [networkSource(3, 'Share')]);
    render(FilterBar);
    const toggle = screen.getByTestId('content-search-toggle') as HTMLButtonElement;
    expect(toggle.disabled).toBe(true);
    expect(toggle.title).toMatch(/^Searching inside files isn’t available on network sources/);
    filterBarHandle()?.focusContentSearch();
    expect(toastTexts()[0]).toMatch(/^info: Searching inside files isn’t available/);
    expect(searchStore.isActive).toBe(false);
  });

  it('searches the current source, fills in the source filter, and offers saving once complete', async () => {
    showSource(1, [localSource(1, 'Docs'), localSource(2, 'Notes')]);
    bridge.answer('search_health', { status: 'Ready' });
    bridge.answer('content_search', { results: [], search_id: 4, cloud_providers: [], local_timed_out: false });
    render(FilterBar, { onSaveScope: () => {} });
    expect(screen.queryByTestId('save-scope-button')).toBeNull();
    await userEvent.click(screen.getByTestId('content-search-toggle'));
    await userEvent.type(await screen.findByTestId('content-search-input'), ' glimmer {Enter}');
    expect(bridge.calls.find((c) => c.command === 'content_search')?.args).toMatchObject({
      query: 'glimmer',
      scopePaths: ['/data/Docs'],
      sourceIds: [1],
      extensions: null,
    });
    expect(criteria().sourceIds).toEqual([1]);
    await screen.findByTestId('save-scope-button');

    await userEvent.keyboard('{Escape}');
    expect(searchStore.isActive).toBe(false);
    expect(screen.getByTestId('search-input')).toBeTruthy();
  });
});

describe('the type filter', () => {
  it('offers matching extensions and adds only one that is offered', async () => {
    showSource(1, [localSource(1, 'Docs')]);
    render(FilterBar);
    const input = screen.getByPlaceholderText('Filter by type...');
    await userEvent.type(input, 'pd');
    expect(screen.getByTestId('type-filter-suggestions').textContent?.trim()).toBe('PDF');
    await userEvent.type(input, 'fx{Enter}');
    expect(criteria().typeFilters).toEqual([]);
    await userEvent.type(input, '{Backspace}{Enter}');
    expect(criteria()).toEqual({ sourceIds: [1], typeFilters: ['pdf'] });
    expect(within(screen.getByTestId('type-filter')).getByText('PDF')).toBeTruthy();
    await userEvent.click(screen.getByTitle('Remove filter'));
    expect(criteria().typeFilters).toEqual([]);
  });

  it('leaves its offers out of the Tab order and closes them when Tab moves on', async () => {
    const user = userEvent.setup();
    showSource(1, [localSource(1, 'Docs')]);
    render(FilterBar);
    const input = screen.getByPlaceholderText('Filter by type...');
    await user.click(input);
    expect(screen.getByTestId('type-filter-suggestions')).toBeTruthy();
    await user.tab();
    expect(document.activeElement?.closest('[data-testid="type-filter"]')).toBeNull();
    expect(screen.queryByTestId('type-filter-suggestions')).toBeNull();
  });
});

describe('the path filter', () => {
  it('limits to the shown source first, then refuses relative paths and paths outside it', async () => {
    showSource(1, [localSource(1, 'Docs', { path: '/Users/a/Docs' })]);
    render(FilterBar);
    await userEvent.click(screen.getByTestId('path-filter-button'));
    expect(criteria().sourceIds).toEqual([1]);
    const input = screen.getByTestId('path-filter-input');
    await userEvent.type(input, 'docs{Enter}');
    await userEvent.type(input, '{Control>}a{/Control}/Users/a/Other{Enter}');
    expect(toastTexts()).toEqual([
      'error: Please enter a valid absolute path',
      'error: Path must be within the current source',
    ]);
    await userEvent.clear(input);
    await userEvent.type(input, '/Users/a/Docs/2024{Enter}');
    expect(criteria().pathPrefixes).toEqual(['/Users/a/Docs/2024']);
    expect(screen.getByTestId('path-filter-strip').textContent).toContain('2024');
    expect(screen.getByTestId('path-filter-panel')).toBeTruthy();
  });

  it('browses only with a single source', async () => {
    showSource(null, [localSource(1, 'Docs'), localSource(2, 'Notes')]);
    applyFilters({ sourceIds: [1, 2], typeFilters: [] });
    render(FilterBar);
    await userEvent.click(screen.getByTestId('path-filter-button'));
    await userEvent.click(screen.getByTestId('path-browse-button'));
    expect(toastTexts()).toEqual(['error: Please select a single source to browse folders']);
    expect(screen.queryByTestId('folder-picker')).toBeNull();
  });
});

describe('the dropdowns', () => {
  it('close on Escape, giving the focus back to the trigger, and on a click outside', async () => {
    showSource(1, [localSource(1, 'Docs')]);
    render(FilterBar);
    await userEvent.click(screen.getByTestId('date-filter'));
    await userEvent.click(screen.getByTestId('tag-filter-trigger'));
    expect(screen.queryByTestId('date-filter-panel')).toBeNull();
    expect(screen.getByTestId('tag-filter-panel')).toBeTruthy();
    (screen.getByPlaceholderText('Search files... (Ctrl+F)') as HTMLInputElement).focus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByTestId('tag-filter-panel')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('tag-filter-trigger'));

    await userEvent.click(screen.getByTestId('date-filter'));
    await userEvent.click(screen.getByText('Last 2 weeks'));
    expect(criteria().dateRange).toEqual({ preset: 'last14_days' });
    expect(screen.getByTestId('date-filter').textContent?.trim()).toBe('Last 2 weeks');
    await userEvent.click(screen.getByTestId('source-filter-button'));
    await userEvent.click(document.body);
    expect(screen.queryByTestId('source-filter-panel')).toBeNull();
  });

  it('shows the count and clears every filter with the content search', async () => {
    showSource(1, [localSource(1, 'Docs')]);
    bridge.answer('get_filtered_file_count', 1);
    tabStore.updateActiveTabState({ viewMode: 'folder' });
    applyFilters({ sourceIds: [1], typeFilters: ['pdf'] });
    render(FilterBar);
    await waitFor(() => expect(screen.getByTestId('file-count').textContent).toBe('1 file'));
    await userEvent.click(screen.getByTestId('clear-filters-button'));
    expect(criteria()).toEqual({ sourceIds: [], typeFilters: [] });
    expect(screen.queryByTestId('file-count')).toBeNull();
  });

  it('counts the search results in place of the listing while content search is on', async () => {
    showSource(1, [localSource(1, 'Docs'), localSource(2, 'Notes')]);
    tabStore.updateActiveTabState({ viewMode: 'folder' });
    bridge.answer('get_filtered_file_count', 221);
    bridge.answer('search_health', { status: 'Ready' });
    const hit = (path: string) => ({
      path,
      source_id: '1',
      match_type: 'Content',
      modified_at: 1,
      size: 1,
      snippet: null,
      remote_id: null,
    });
    let answer: (value: unknown) => void = () => {};
    bridge.answer('content_search', () => new Promise((resolve) => (answer = resolve)));
    applyFilters({ sourceIds: [1, 2], typeFilters: [] });
    render(FilterBar);
    const badge = () => screen.queryByTestId('file-count')?.textContent ?? null;
    await waitFor(() => expect(badge()).toBe('221 files'));

    await userEvent.click(screen.getByTestId('content-search-toggle'));
    await userEvent.type(await screen.findByTestId('content-search-input'), 'harbourlight{Enter}');
    expect(badge()).toBeNull();
    answer({
      results: [hit('/data/Docs/a.md'), hit('/data/Docs/b.pdf')],
      search_id: 1,
      cloud_providers: [],
      local_timed_out: false,
    });
    await waitFor(() => expect(badge()).toBe('2 results'));
    applyFilters({ sourceIds: [1, 2], typeFilters: ['md'] });
    await waitFor(() => expect(badge()).toBe('1 of 2 results'));

    bridge.answer('content_search', { results: [], search_id: 2, cloud_providers: [], local_timed_out: false });
    await userEvent.type(screen.getByTestId('content-search-input'), '{Enter}');
    await waitFor(() => expect(badge()).toBe('0 results'));
    await userEvent.type(screen.getByTestId('content-search-input'), 's');
    expect(badge()).toBeNull();
  });
});
