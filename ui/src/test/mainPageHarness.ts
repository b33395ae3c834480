// The whole main page on the fake bridge: the answers every start needs, a
// start that waits until the page says it has started, and the reset after.
import { render, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { expect, vi } from 'vitest';

import type { CommandName } from '$lib/bridge';
import MainPage from '$lib/page/MainPage.svelte';
import { stopMainPage } from '$lib/page/startup';
import { paneStore } from '$lib/state/panes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { sources } from '$lib/state/sources.svelte';
import { preferencesReady, startPreferences, stopPreferences } from '$lib/state/startup.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from './fakeBridge';
import { SAVED_PREFERENCES } from './savedPreferences';

export type Answers = Partial<Record<CommandName, unknown>>;

export const START_ANSWERS: Answers = {
  ...SAVED_PREFERENCES,
  get_scopes: [],
  get_extensions: [],
  load_pane_state: { split_enabled: false, active_pane: 'left', divider_position: 50 },
  load_tab_session: [],
  save_tab_session: null,
  save_pane_state: null,
  startup_sync: { sourcesSynced: 0, sourcesFailed: 0, sourcesSkipped: 0, durationMs: 1 },
  get_last_seen_release_notes: null,
  'plugin:app|version': '1.8.2',
  set_last_seen_release_notes: null,
  share_available: false,
  get_file_tags: {},
  get_file_color_labels: {},
  cancel_reads: null,
  set_preview_pane_visible: null,
};

/** Starts the page with `answers` over the start's own; resolves once it has started. */
export async function startMainPageWith(answers: Answers): Promise<void> {
  for (const [command, value] of Object.entries({ ...START_ANSWERS, ...answers }))
    bridge.answer(command as CommandName, value as never);
  let started = false;
  render(MainPage, { onStarted: () => (started = true) });
  await startPreferences();
  await waitFor(() => expect(started).toBe(true));
  flushSync();
}

/** Undoes what a start left in the shared stores; call after `cleanup`. */
export async function resetMainPage(): Promise<void> {
  stopMainPage();
  stopPreferences();
  preferencesReady.current = false;
  settings.firstRunCompleted.current = null;
  tabStore.clearAll();
  paneStore.reset();
  sources.current = [];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.restoreAllMocks();
  bridge.reset();
  await new Promise((done) => setTimeout(done, 0));
}
