// Every text that names a key reads it from the bindings in force, written
// the one way the shortcuts overlay writes it.

import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContentSearchHit } from '$lib/bridge';
import ShortcutsOverlay from '$lib/palette/ShortcutsOverlay.svelte';
import SearchResultsView from '$lib/search/SearchResultsView.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { effectiveKeybindings } from '$lib/state/keybindings.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import Toolbar from '$lib/toolbar/Toolbar.svelte';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import { bindingText } from './keybindings';

const hit = (path: string): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at: 1,
  size: 1,
  snippet: null,
  remote_id: null,
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('share_available', true);
  bridge.answer('search_health', { status: 'Ready' });
  sources.current = [localSource(1, 'Docs')];
  tabStore.clearAll();
  paneStore.reset();
  settings.customKeybindings.current = {};
});
afterEach(() => {
  cleanup();
  searchStore.deactivate();
  settings.customKeybindings.current = {};
});

describe('key texts', () => {
  // A key written by hand into a label ("Split View (Ctrl+Shift+S)") drifts
  // from the binding and from the way the overlay writes it.
  it('are never written by hand into the interface', () => {
    const files = import.meta.glob('/src/lib/**/*.{svelte,ts}', {
      query: '?raw',
      import: 'default',
      eager: true,
    }) as Record<string, string>;
    const written = /\((?:Ctrl|Shift|Alt|Cmd|Win|[⌘⇧⌥⌃])[^)\n]*\)/;
    const offenders = Object.entries(files)
      // The display forms themselves, and the help's prose with its <kbd> keys.
      .filter(([path]) => !path.endsWith('.test.ts') && !/\/lib\/(keyboard|help)\//.test(path))
      .filter(([, text]) => written.test(text))
      .map(([path, text]) => `${path}: ${text.match(written)![0]}`);
    expect(offenders).toEqual([]);
  });

  it('of the toolbar are the bindings of their actions, following a rebinding', async () => {
    tabStore.initializeDefaultTab({ type: 'source', sourceId: 1 });
    render(Toolbar);
    const title = (id: string) => (screen.getByTestId(id) as HTMLButtonElement).title;
    expect([title('split-pane-button'), title('preview-pane-button')]).toEqual([
      'Split View (Shift+Ctrl+S)',
      'Show Preview Pane (Shift+Ctrl+P)',
    ]);
    settings.customKeybindings.current = { togglePreviewPane: { key: 'F9' } };
    await waitFor(() => expect(title('preview-pane-button')).toBe('Show Preview Pane (F9)'));
  });

  it('in the overlay list every key of an action, the menus’ one first', async () => {
    render(ShortcutsOverlay, { open: true });
    const keys = (action: string) =>
      within(document.querySelector(`[data-testid="shortcut-row"][data-action="${action}"]`) as HTMLElement)
        .queryAllByText(/./, { selector: 'kbd' })
        .map((k) => k.textContent);
    await screen.findByTestId('shortcuts-overlay');
    expect(keys('delete')).toEqual(['Delete', 'Ctrl+Backspace']);
    expect(keys('togglePreviewPane')).toEqual(['Shift+Ctrl+P']);
    expect(keys('toggleSplitPane')).toEqual(['Shift+Ctrl+S']);
    expect(keys('nextTab')).toEqual(['Ctrl+Tab', 'Ctrl+PageDown']);
    expect(keys('delete')[0]).toBe(bindingText('delete', effectiveKeybindings.current));
  });

  it('of a search hit’s menu are those of the file menu', async () => {
    bridge.answer('content_search', {
      results: [hit('/data/Docs/a.pdf')],
      search_id: 1,
      cloud_providers: [],
      local_timed_out: false,
    });
    await searchStore.activate();
    searchStore.setQuery('invoice');
    await searchStore.executeSearch(['/data/Docs']);
    render(SearchResultsView, { sourceCount: 1, onOpen: vi.fn(), onReveal: vi.fn() });
    await fireEvent.contextMenu(await screen.findByTestId('search-result-row'));
    const menu = await screen.findByTestId('search-result-menu');
    const entries = within(menu)
      .getAllByRole('menuitem')
      .map((item) => [...item.querySelectorAll('span')].map((s) => s.textContent));
    expect(entries).toEqual([
      ['Open File', '↵'],
      ['Preview', 'Shift+Ctrl+P'],
      ['Copy Path'],
      ['Copy', 'Ctrl+C'],
      ['Cut', 'Ctrl+X'],
      ['Reveal in File Manager'],
      ['Share'],
    ]);
  });
});
