import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Scope } from '$lib/bridge';
import { paneStore } from '$lib/state/panes.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { currentView } from '$lib/state/viewMode.svelte';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import NameSourceDialog from './NameSourceDialog.svelte';
import PathOverlapDialog from './PathOverlapDialog.svelte';

const photos = localSource(1, 'Photos', { path: '/home/a/Photos' });

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  scopes.current = [];
  sources.current = [photos];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the overlap dialog', () => {
  function showChild(onClose = vi.fn()) {
    render(PathOverlapDialog, {
      newPath: '/home/a/Photos/2024',
      existingSource: photos,
      overlapType: 'child',
      open: true,
      onClose,
    });
    return onClose;
  }

  it('creates one filtered view for presses of Enter while the first is saved, and opens it as the folder', async () => {
    let save: (scope: Scope) => void = () => {};
    bridge.answer('create_scope', () => new Promise((done) => (save = done)));
    const view = currentView.current;
    const onClose = showChild();
    expect((screen.getByLabelText('View name') as HTMLInputElement).value).toBe('2024');
    await userEvent.keyboard('{Enter}');
    await userEvent.keyboard('{Enter}');
    expect(screen.getByText('Creating...')).toBeTruthy();
    save({
      id: 9,
      name: '2024',
      filters: { sourceIds: [1], typeFilters: [], pathPrefixes: ['/home/a/Photos/2024'] },
      view: 'folder',
      createdAt: 0,
      displayOrder: 1,
    });
    await waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(bridge.calls.filter((c) => c.command === 'create_scope')).toEqual([
      {
        command: 'create_scope',
        args: {
          name: '2024',
          filters: { sourceIds: [1], typeFilters: [], pathPrefixes: ['/home/a/Photos/2024'] },
          view,
        },
      },
    ]);
    expect(tabStore.getActiveLocation()).toEqual({ type: 'source', sourceId: 1, folderPath: '/home/a/Photos/2024' });
    expect(tabStore.getActiveTabState()?.navigationPath.map((p) => p.name)).toEqual(['2024']);
    expect(toasts.current.map((t) => t.message)).toEqual(['Created filtered view "2024"']);
  });

  it('stays open when the view cannot be saved', async () => {
    bridge.fail('create_scope', 'database is locked');
    const onClose = showChild();
    await userEvent.click(screen.getByText('Create Filtered View'));
    await waitFor(() => expect(toasts.current.map((t) => t.message)).toEqual(['Failed to create filtered view']));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText('Create Filtered View')).toBeTruthy();
  });

  it('only explains a folder that holds a source', async () => {
    const onClose = vi.fn();
    render(PathOverlapDialog, {
      newPath: '/home/a',
      existingSource: photos,
      overlapType: 'parent',
      open: true,
      onClose,
    });
    expect(screen.getByTestId('overlap-parent-message').textContent).toBe(
      'This folder contains "Photos", which is already a source.',
    );
    expect(screen.getAllByRole('button').map((b) => b.textContent?.trim())).toEqual(['Got it']);
    await userEvent.keyboard('{Enter}');
    expect(bridge.commands()).toEqual([]);
  });
});

describe('the naming dialog', () => {
  it('proposes the folder name, collects patterns and confirms once with the trimmed name', async () => {
    const onConfirm = vi.fn();
    render(NameSourceDialog, { folderPath: '/home/a/Projects/', open: true, onConfirm });
    const name = screen.getByLabelText('Source name') as HTMLInputElement;
    expect(name.value).toBe('Projects');
    await waitFor(() => expect(document.activeElement).toBe(name));
    // Its text is selected: typing replaces it.
    await userEvent.keyboard('  Code  ');
    await userEvent.type(screen.getByPlaceholderText('e.g. node_modules, *.tmp'), ' dist {Enter}');
    name.focus();
    await userEvent.keyboard('{Enter}{Enter}');
    expect(onConfirm.mock.calls).toEqual([['Code', ['dist']]]);
  });

  it('cannot add with a blank name', async () => {
    const onConfirm = vi.fn();
    render(NameSourceDialog, { folderPath: '/x/Work', open: true, onConfirm });
    await userEvent.clear(screen.getByLabelText('Source name'));
    expect((screen.getByText('Add', { selector: '.primary' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.keyboard('{Enter}');
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
