import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import type { ViewMode } from '$lib/bridge';
import PaneLocation from '$lib/panes/PaneLocation.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { localSource } from '../../test/sourceFixtures';

import TabBar from './TabBar.svelte';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  sources.current = [localSource(1, 'Photos')];
  tabStore.clearAll();
  paneStore.reset();
});
afterEach(() => cleanup());

function openFolderIn(viewMode: ViewMode) {
  tabStore.initializeDefaultTab({ type: 'source', sourceId: 1 });
  tabStore.updateActiveTabState({
    viewMode,
    navigationPath: [{ type: 'folder', name: '2024', path: '/data/Photos/2024' }],
  });
}

// The grid enters folders as the folder view does, so it names where it is;
// the columns show their path themselves and the flat list has none.
it.each([
  ['folder', true],
  ['grid', true],
  ['column', false],
  ['flat', false],
] as const)('a folder in the %s view has a breadcrumb: %s', (viewMode, shown) => {
  openFolderIn(viewMode);
  render(TabBar, { showBreadcrumb: true });
  render(PaneLocation, { paneId: 'left' });
  const segments = screen.queryAllByTestId('breadcrumb-segment').map((s) => s.textContent?.trim());
  expect(segments).toEqual(shown ? ['2024', '2024'] : []);
});
