import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { applyFilters } from '$lib/filters/filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';

import SaveScopeDialog from './SaveScopeDialog.svelte';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  tabStore.initializeDefaultTab({ type: 'source', sourceId: 1 });
  applyFilters({ sourceIds: [1], typeFilters: ['pdf'], searchText: 'report' });
  scopes.current = [];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
});
afterEach(cleanup);

it('saves the active filters under the trimmed name, keeping the dialog open when that fails', async () => {
  let fail = true;
  bridge.answer('create_scope', (args) =>
    fail ? Promise.reject('UNIQUE constraint failed') : { id: 3, ...args, createdAt: 0, displayOrder: 1 },
  );
  render(SaveScopeDialog, { open: true, contentSearchQuery: 'invoice' });
  const input = screen.getByTestId('scope-name-input');
  await waitFor(() => expect(document.activeElement).toBe(input));
  expect((screen.getByTestId('scope-save-confirm') as HTMLButtonElement).disabled).toBe(true);
  await userEvent.type(input, '  Reports {Enter}');
  await waitFor(() => expect(toasts.current.map((t) => t.message)).toEqual(['UNIQUE constraint failed']));
  expect(screen.getByTestId('save-scope-dialog')).toBeTruthy();

  fail = false;
  await userEvent.click(screen.getByTestId('scope-save-confirm'));
  await waitFor(() => expect(screen.queryByTestId('save-scope-dialog')).toBeNull());
  expect(bridge.calls.findLast((c) => c.command === 'create_scope')?.args).toEqual({
    name: 'Reports',
    filters: { sourceIds: [1], typeFilters: ['pdf'], searchText: 'report', contentSearchQuery: 'invoice' },
    view: tabStore.getActiveTabState()?.viewMode,
  });
  expect(scopes.current.map((s) => s.name)).toEqual(['Reports']);
  expect(toasts.current.at(-1)?.message).toBe('Scope "Reports" saved');
});
