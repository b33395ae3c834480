// A saved scope's tab at the next start: the scope as it was saved.
import { cleanup, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FilterCriteria, Scope, TabSnapshot } from '$lib/bridge';
import { hasModifiedScope } from '$lib/state/scopes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { currentView } from '$lib/state/viewMode.svelte';

import { indexedFile } from '../../test/listingFixtures';
import { resetMainPage, startMainPageWith } from '../../test/mainPageHarness';
import { localSource } from '../../test/sourceFixtures';

const PDFS: FilterCriteria = { sourceIds: [1, 2, 3], typeFilters: ['pdf'] };
const ALL_PDFS: Scope = { id: 7, name: 'All PDFs', filters: PDFS, view: 'flat', createdAt: 0, displayOrder: 0 };
const pdfs = ['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf'].map((name, i) => indexedFile(50 + i, name));

// The tab as the last session stored it: the default view, and the criteria as written then.
const SCOPE_TAB: TabSnapshot = {
  id: '77777777-7777-4777-8777-777777777777',
  position: 0,
  location_type: 'scope',
  location_id: 7,
  view_mode: 'folder',
  sort_column: 'name',
  sort_direction: 'asc',
  filter_criteria: JSON.stringify({ ...PDFS, typeFilters: ['pdf', 'docx'] }),
  is_active: true,
  pane_id: 'left',
};

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  await resetMainPage();
});

describe('a saved scope at the next start', () => {
  it('shows its tab in the scope’s own view and filters, and offers no update', async () => {
    await startMainPageWith({
      list_sources: [localSource(1, 'Desktop'), localSource(2, 'Documents'), localSource(3, 'Music')],
      get_scopes: [ALL_PDFS],
      load_tab_session: [SCOPE_TAB],
      get_filtered_files: ({ offset }: Record<string, unknown>) => (offset === 0 ? pdfs : []),
      get_filtered_file_count: 4,
      get_filtered_counts_by_source: { '1': 2, '2': 2, '3': 0 },
      get_folder_contents: { files: [], subfolders: [], cloudSubfolders: [], bundles: [] },
    });
    await waitFor(() => expect(screen.getAllByTestId('tab').map((t) => t.textContent?.trim())).toEqual(['All PDFs']));
    expect(tabStore.getActiveTabState()).toMatchObject({ viewMode: 'flat', filters: PDFS });
    expect(currentView.current).toBe('flat');
    await waitFor(() =>
      expect(screen.getAllByTestId('row-name').map((n) => n.textContent?.trim())).toEqual([
        'a.pdf',
        'b.pdf',
        'c.pdf',
        'd.pdf',
      ]),
    );
    expect(hasModifiedScope.current).toBe(false);
    expect(screen.queryByTestId('update-scope-button')).toBeNull();
  });
});
