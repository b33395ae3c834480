import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AddSourceResult, CommandName } from '$lib/bridge';
import { followFirstRun } from '$lib/page/walkthroughTriggers';
import { settings } from '$lib/state/settings.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { walkthrough, walkthroughStatus } from '$lib/walkthrough/walkthrough.svelte';
import { WelcomeFlow } from '$lib/welcome/welcomeFlow.svelte';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import WelcomeDialog from './WelcomeDialog.svelte';

const DIRECTORIES: Record<string, string> = { document: '/home/ada/Documents', desktop: '/home/ada/Desktop' };

const byId = (id: string) => screen.getByTestId(id) as HTMLButtonElement;
const disabled = (...ids: string[]) => ids.filter((id) => byId(id).disabled);
const sent = (command: CommandName) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

function show(mode: 'first-run' | 'replay' = 'first-run') {
  const onClose = vi.fn();
  render(WelcomeDialog, { mode, onClose });
  return onClose;
}

async function toStep(step: number) {
  for (let i = 1; i < step; i++) await userEvent.click(byId('welcome-continue'));
  expect(byId('welcome-progress').textContent).toBe(`${step} of 3`);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  bridge.answer(
    'plugin:path|resolve_directory',
    ({ directory }) =>
      DIRECTORIES[directory as string] ?? Promise.reject('Failed to resolve directory: no download folder'),
  );
  bridge.answer('is_system_drive_root', ({ path }) => path === '/');
  bridge.answer('set_walkthrough_status', null);
  bridge.answer('set_first_run_completed', null);
  sources.current = [];
  tabStore.clearAll();
  walkthroughStatus.current = 'not_started';
  settings.firstRunCompleted.current = false;
});
afterEach(async () => {
  if (walkthrough.isActive) await walkthrough.skip();
  cleanup();
});

describe('adding the first sources', () => {
  it('offers the folders the desktop names, and a pick once added shows a check and the count', async () => {
    bridge.answer('add_local_source', ({ path }) => ({
      type: 'success',
      source: localSource(7, 'Documents', { path: path as string }),
    }));
    show();
    await toStep(2);
    await waitFor(() => expect(screen.queryByTestId('welcome-quick-pick-documents')).toBeTruthy());
    expect(screen.queryByTestId('welcome-quick-pick-downloads')).toBeNull();
    expect(byId('welcome-quick-pick-desktop').title).toBe('/home/ada/Desktop');

    await userEvent.click(byId('welcome-quick-pick-documents'));
    await waitFor(() => expect(byId('welcome-quick-pick-documents').disabled).toBe(true));
    expect(sent('add_local_source')).toEqual([{ path: '/home/ada/Documents' }]);
    expect(screen.getByTestId('welcome-added-sources').textContent).toContain('1 source');
    expect(tabStore.getActiveTabState()?.location).toEqual({ type: 'source', sourceId: 7 });
  });

  it('explains a refusal in place, and says a pick is added already without asking', async () => {
    sources.current = [localSource(3, 'Desktop', { path: '/home/ada/Desktop' })];
    bridge.answer('plugin:dialog|open', '/home/ada/Documents');
    bridge.answer('add_local_source', { type: 'alreadyExists', path: '/home/ada/Documents' } satisfies AddSourceResult);
    show();
    await toStep(2);
    await userEvent.click(byId('welcome-add-folder'));
    await waitFor(() => expect(screen.getByTestId('welcome-add-error').textContent).toContain('Already added'));
    expect(screen.getByTestId('welcome-add-error').textContent).toContain(
      'This folder is already one of your sources.',
    );
    expect(byId('welcome-progress').textContent).toBe('2 of 3');

    await userEvent.click(byId('welcome-continue'));
    await userEvent.click(byId('welcome-back'));
    expect(screen.queryByTestId('welcome-add-error')).toBeNull();
    await waitFor(() => expect(screen.queryByTestId('welcome-quick-pick-desktop')).toBeTruthy());
    expect(byId('welcome-quick-pick-desktop').disabled).toBe(true);

    // The pill is disabled; the flow refuses such a pick all the same, without asking the native side.
    const flow = new WelcomeFlow();
    await flow.quickPick({ label: 'Desktop', path: '/home/ada/Desktop' });
    expect(flow.error).toEqual({ title: 'Already added', detail: 'Desktop is already one of your sources.' });
    expect(sent('add_local_source')).toHaveLength(1);
  });

  it.each([
    {
      what: 'a picker that fails',
      pick: () => Promise.reject('no portal'),
      add: null,
      title: "Couldn't open the folder picker",
    },
    {
      what: 'an add that fails',
      pick: () => '/srv/media',
      add: () => Promise.reject('db locked'),
      title: "Couldn't add that folder",
    },
    {
      what: 'an unreadable folder',
      pick: () => '/srv/media',
      add: () => ({ type: 'permissionDenied', path: '/srv/media' }),
      title: "Quillmoor can't read that folder",
    },
  ])('shows $what in the error box', async ({ pick, add, title }) => {
    bridge.answer('plugin:dialog|open', pick);
    if (add) bridge.answer('add_local_source', add);
    show();
    await toStep(2);
    await userEvent.click(byId('welcome-add-folder'));
    await waitFor(() => expect(screen.getByTestId('welcome-add-error').textContent).toContain(title));
  });

  it('asks before adding the system drive, and adds it once confirmed', async () => {
    bridge.answer('plugin:dialog|open', '/');
    bridge.answer('check_source_path', { type: 'valid' });
    bridge.answer('add_local_source', { type: 'success', source: localSource(9, 'Root', { path: '/' }) });
    show();
    await toStep(2);
    await userEvent.click(byId('welcome-add-folder'));
    await userEvent.click(await screen.findByTestId('system-root-confirm-add'));
    await waitFor(() => expect(sent('add_local_source')).toEqual([{ path: '/' }]));
  });

  it('refuses the system drive with its dialog while the setting is off', async () => {
    bridge.answer('plugin:dialog|open', '/');
    bridge.answer('check_source_path', { type: 'systemRootBlocked', path: '/' });
    show();
    await toStep(2);
    await userEvent.click(byId('welcome-add-folder'));
    expect(await screen.findByTestId('system-root-blocked')).toBeTruthy();
    expect(sent('add_local_source')).toEqual([]);
  });

  it('holds everything else while a cloud sign-in waits, and cancels it on request', async () => {
    let finish: (v: unknown) => void = () => {};
    bridge.answer('connect_onedrive', () => new Promise((_, reject) => (finish = reject)));
    bridge.answer('cancel_oauth', () => {
      finish('Connection attempt abandoned');
      return true;
    });
    show();
    await toStep(2);
    await waitFor(() => expect(screen.queryByTestId('welcome-quick-pick-documents')).toBeTruthy());
    await userEvent.click(byId('welcome-connect-onedrive'));
    expect(byId('welcome-connect-onedrive').textContent?.trim()).toBe('Cancel');
    expect(screen.getByText('Waiting for OneDrive in your browser…')).toBeTruthy();
    const others = [
      'welcome-add-folder',
      'welcome-quick-pick-documents',
      'welcome-connect-dropbox',
      'welcome-back',
      'welcome-continue',
    ];
    expect(disabled(...others, 'welcome-connect-onedrive')).toEqual(others);

    await userEvent.click(byId('welcome-connect-onedrive'));
    await waitFor(() => expect(byId('welcome-connect-onedrive').textContent?.trim()).toBe('Connect OneDrive'));
    expect(disabled(...others)).toEqual([]);
  });
});

describe('leaving the welcome', () => {
  it('cannot be closed on the first run; "Explore on my own" skips the tour and ends the first run', async () => {
    const onClose = show();
    expect(screen.getByTestId('welcome-screen').dataset.welcomeMode).toBe('first-run');
    expect(screen.queryByTestId('welcome-close')).toBeNull();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
    await toStep(3);
    expect(screen.getByText(/You haven't added a source yet/)).toBeTruthy();
    await userEvent.click(byId('welcome-explore'));
    await waitFor(() => expect(settings.firstRunCompleted.current).toBe(true));
    expect(sent('set_walkthrough_status')).toEqual([{ status: 'skipped' }]);
    expect(onClose).not.toHaveBeenCalled();
    followFirstRun(false, true);
    expect(walkthrough.isActive).toBe(false);
  });

  it('"Take the tour" on the first run ends it, and the page then starts the tour', async () => {
    bridge.fail('set_first_run_completed', 'read-only catalogue');
    show();
    await toStep(3);
    await userEvent.click(byId('welcome-take-tour'));
    await waitFor(() => expect(settings.firstRunCompleted.current).toBe(true));
    expect(sent('set_walkthrough_status')).toEqual([]);
    followFirstRun(false, true);
    expect(walkthrough.isActive).toBe(true);
    expect(walkthrough.currentStepIndex).toBe(0);
  });

  it('closes from the menu replay by Escape, the close button, or its own choices', async () => {
    let onClose = show('replay');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    await userEvent.click(byId('welcome-close'));
    expect(onClose).toHaveBeenCalledTimes(2);
    cleanup();

    onClose = show('replay');
    await toStep(3);
    await userEvent.click(byId('welcome-take-tour'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(walkthrough.isActive).toBe(true);
    expect(sent('set_first_run_completed')).toEqual([]);
  });
});

describe('the tour and the first run', () => {
  it.each([
    {
      what: 'starts once the first run ends',
      before: false,
      after: true,
      status: 'not_started',
      active: false,
      runs: true,
    },
    { what: 'stays off after a skip', before: false, after: true, status: 'skipped', active: false, runs: false },
    {
      what: 'stays off on a later start',
      before: null,
      after: true,
      status: 'not_started',
      active: false,
      runs: false,
    },
    {
      what: 'is skipped while the first run is not done',
      before: true,
      after: false,
      status: 'not_started',
      active: true,
      runs: false,
    },
  ] as const)('$what', ({ before, after, status, active, runs }) => {
    walkthroughStatus.current = status;
    if (active) walkthrough.start();
    followFirstRun(before, after);
    expect(walkthrough.isActive).toBe(runs);
  });
});
