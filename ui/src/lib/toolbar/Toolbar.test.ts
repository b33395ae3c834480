import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContentSearchHit } from '$lib/bridge';
import type { FileItem } from '$lib/operations/items';
import { clipboard } from '$lib/state/clipboard.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import Toolbar from './Toolbar.svelte';

const file = (id: number): FileItem => ({
  id,
  sourceId: 1,
  path: `/data/Docs/f${id}.txt`,
  name: `f${id}.txt`,
  isCloud: false,
});
const hit = (path: string): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at: 1,
  size: 1,
  snippet: null,
  remote_id: null,
});

const button = (id: string) => screen.queryByTestId(id) as HTMLButtonElement | null;
const count = () => screen.queryByTestId('toolbar-count')?.textContent;

function openSource() {
  tabStore.initializeDefaultTab({ type: 'source', sourceId: 1 });
}

function select(...keys: string[]) {
  tabStore.updateTabState(tabStore.activeTab!.id, { selection: new Set(keys) });
}

async function finishSearch(hits: ContentSearchHit[]) {
  bridge.answer('content_search', { results: hits, search_id: 1, cloud_providers: [], local_timed_out: false });
  await searchStore.activate();
  searchStore.setQuery('invoice');
  await searchStore.executeSearch(['/data/Docs']);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('share_available', true);
  bridge.answer('search_health', { status: 'Ready' });
  sources.current = [localSource(1, 'Docs')];
  tabStore.clearAll();
  paneStore.reset();
  clipboard.clear();
});
afterEach(() => {
  cleanup();
  searchStore.deactivate();
  vi.restoreAllMocks();
});

describe('the toolbar clipboard group', () => {
  it('shows paste once something is on the clipboard, with the verb of its operation', async () => {
    openSource();
    render(Toolbar);
    expect(button('paste-button')).toBeNull();
    expect(count()).toBeUndefined();

    clipboard.copy([file(1), file(2)]);
    await waitFor(() => expect(button('paste-button')?.title).toBe('Paste 2 items here'));
    expect(button('paste-button')!.disabled).toBe(false);
    expect(count()).toBe('2 on clipboard');
    expect(button('copy-button')).toBeNull();

    clipboard.cut([file(3)]);
    await waitFor(() => expect(button('paste-button')?.title).toBe('Move 1 item here'));
  });

  it('refuses to paste with no source selected or inside a bundle', async () => {
    clipboard.copy([file(1), file(2)]);
    render(Toolbar);
    await waitFor(() => expect(button('paste-button')?.title).toBe('Select a folder to paste'));
    expect(button('paste-button')!.disabled).toBe(true);

    openSource();
    tabStore.updateTabState(tabStore.activeTab!.id, {
      navigationPath: [
        { name: 'Tool.app', path: '/data/Docs/Tool.app', type: 'bundle' },
        { name: 'Contents', path: '/data/Docs/Tool.app/Contents', type: 'bundle-folder' },
      ] as never,
    });
    await waitFor(() => expect(button('paste-button')?.title).toBe('Select a folder to paste'));
    expect(button('paste-button')!.disabled).toBe(true);
  });

  it('counts the selection before the clipboard, and shares only one file', async () => {
    openSource();
    clipboard.copy([file(1)]);
    render(Toolbar);
    select('file:1', 'file:2', 'file:3');
    await waitFor(() => expect(button('copy-button')?.title).toBe('Copy 3 files'));
    expect(button('cut-button')!.title).toBe('Cut 3 files');
    expect(button('delete-button')!.title).toBe('Delete 3 files');
    expect(count()).toBe('3 selected');
    await waitFor(() => expect(button('share-button')?.title).toBe('Share one file at a time'));
    expect(button('share-button')!.disabled).toBe(true);
    expect(button('paste-button')).not.toBeNull();

    select('file:1');
    await waitFor(() => expect(button('share-button')?.title).toBe('Share'));
    expect(button('copy-button')!.title).toBe('Copy 1 file');
  });
});

describe('the toolbar over finished search results', () => {
  it('acts on the one selected hit: copy, cut and share, but no delete', async () => {
    openSource();
    render(Toolbar);
    await finishSearch([hit('/data/Docs/a.txt'), hit('/data/Docs/b.txt')]);
    await waitFor(() => expect(button('copy-button')?.title).toBe('Copy 1 file'));
    expect(button('cut-button')!.title).toBe('Cut 1 file');
    expect(button('delete-button')).toBeNull();
    expect(count()).toBe('1 selected');
    await waitFor(() => expect(button('share-button')?.disabled).toBe(false));
  });

  it('is not in that mode while a search has no hits', async () => {
    openSource();
    render(Toolbar);
    await finishSearch([]);
    expect(searchStore.phase).toBe('complete');
    expect(button('copy-button')).toBeNull();
  });
});
