import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Scope } from '$lib/bridge';
import { clearAllFilters, setTypeFilters } from '$lib/filters/filters.svelte';
import { holdModal, modalOpen } from '$lib/state/modal.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { WALKTHROUGH_STEPS } from '$lib/walkthrough/steps';
import { walkthrough, walkthroughStatus } from '$lib/walkthrough/walkthrough.svelte';

import { bridge } from '../../test/fakeBridge';

import Walkthrough from './Walkthrough.svelte';

const scope = (id: number, filters: Scope['filters'] = { sourceIds: [1], typeFilters: ['pdf'] }): Scope => ({
  id,
  name: `s${id}`,
  filters,
  view: 'folder',
  createdAt: 0,
  displayOrder: id,
});
const bookmark = (id: number) => scope(id, { sourceIds: [1], pathPrefixes: ['/data/Photos/2024'] });

const card = () => screen.getByTestId('walkthrough');
const stepId = () => card().dataset.step;
const stored = () => bridge.calls.filter((c) => c.command === 'set_walkthrough_status').map((c) => c.args.status);

async function begin(index = 0) {
  walkthrough.start();
  for (let i = 0; i < index; i++) walkthrough.next();
  render(Walkthrough);
  await waitFor(() => expect(card().classList.contains('shown')).toBe(true));
}

// The elements the steps point at, as the window shows them all.
function placeAnchors() {
  for (const step of WALKTHROUGH_STEPS) {
    const name = step.target?.match(/data-walkthrough="([^"]+)"/)?.[1];
    if (!name) continue;
    const element = document.createElement('div');
    element.dataset.walkthrough = name;
    document.body.append(element);
  }
}
const anchorOf = (name: string) => document.querySelector(`[data-walkthrough="${name}"]`) as HTMLElement;

beforeEach(() => {
  placeAnchors();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('set_walkthrough_status', null);
  tabStore.clearAll();
  tabStore.initializeDefaultTab({ type: 'source', sourceId: 1 });
  clearAllFilters();
  scopes.current = [];
  walkthroughStatus.current = 'not_started';
});
afterEach(async () => {
  if (walkthrough.isActive) await walkthrough.skip();
  cleanup();
  for (const element of document.querySelectorAll('[data-walkthrough]')) element.remove();
});

describe('the walkthrough card', () => {
  it('walks forward and back through the six steps, and "Done" stores it completed', async () => {
    await begin();
    expect(modalOpen.current).toBe(true);
    // A dialog closing under the tour does not switch the shortcuts back on.
    const dialog = {};
    holdModal(dialog, true);
    holdModal(dialog, false);
    flushSync();
    expect(modalOpen.current).toBe(true);
    expect(screen.getByText('How Quillmoor works')).toBeTruthy();
    expect(screen.getByTestId('walkthrough-count').textContent).toBe('1 of 6');
    expect(screen.queryByTestId('walkthrough-back')).toBeNull();

    await userEvent.click(screen.getByTestId('walkthrough-next'));
    await waitFor(() => expect(stepId()).toBe('sources-panel'));
    await userEvent.click(screen.getByTestId('walkthrough-back'));
    await waitFor(() => expect(stepId()).toBe('how-it-works'));
    for (let i = 0; i < 5; i++) await userEvent.click(screen.getByTestId('walkthrough-next'));
    expect(screen.getByTestId('walkthrough-count').textContent).toBe('6 of 6');
    expect(screen.getByTestId('walkthrough-next').textContent?.trim()).toBe('Done');

    await userEvent.click(screen.getByTestId('walkthrough-next'));
    await waitFor(() => expect(screen.queryByTestId('walkthrough')).toBeNull());
    expect(stored()).toEqual(['completed']);
    expect(walkthrough.persistedStatus).toBe('completed');
    expect(modalOpen.current).toBe(false);
  });

  it('answers its keys: Enter moves on, Escape asks about skipping and asks no more on a second press', async () => {
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    await begin();
    await fireEvent.keyDown(card(), { key: 'Enter' });
    await waitFor(() => expect(stepId()).toBe('sources-panel'));
    await fireEvent.keyDown(card(), { key: 'Escape' });
    expect(card().getAttribute('aria-label')).toBe('Skip walkthrough confirmation');
    expect(screen.getByText('Skip the rest of the walkthrough?')).toBeTruthy();
    await fireEvent.keyDown(card(), { key: ' ' });
    expect(stepId()).toBe('sources-panel');
    await fireEvent.keyDown(card(), { key: 'Escape' });
    expect(card().getAttribute('aria-label')).toBe('Your Sources');
    expect(outside).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outside);

    await fireEvent.keyDown(card(), { key: 'Escape' });
    await userEvent.click(screen.getByTestId('walkthrough-skip'));
    await waitFor(() => expect(screen.queryByTestId('walkthrough')).toBeNull());
    expect(stored()).toEqual(['skipped']);
  });

  it('keeps the status it ended with when storing it fails', async () => {
    bridge.fail('set_walkthrough_status', 'disk full');
    await begin();
    await walkthrough.skip();
    expect(walkthrough.persistedStatus).toBe('skipped');
    expect(console.error).toHaveBeenCalledWith('Failed to persist walkthrough skip:', 'disk full');
  });

  it('points at its target through a hole in the dimmed layer, and is centred without one', async () => {
    const panel = anchorOf('sources-panel');
    panel.getBoundingClientRect = () =>
      ({ left: 0, top: 100, right: 250, bottom: 300, width: 250, height: 200 }) as DOMRect;
    document.body.append(panel);
    await begin(1);
    const dims = screen.getByTestId('walkthrough-dim').children;
    expect(dims).toHaveLength(4);
    expect((dims[0] as HTMLElement).style.height).toBe('92px');
    expect(card().style.left).toBe('270px');

    await userEvent.click(screen.getByTestId('walkthrough-back'));
    await waitFor(() => expect(stepId()).toBe('how-it-works'));
    await waitFor(() => expect(card().style.transform).toBe('translate(-50%,-50%)'));
    expect(screen.getByTestId('walkthrough-dim').children).toHaveLength(1);
  });

  it('passes a step whose element is missing or hidden, the way the user goes', async () => {
    // No filter: no Save as Scope button; no scope saved: no Your Scopes group.
    anchorOf('save-scope').remove();
    const scopesGroup = anchorOf('saved-scopes');
    scopesGroup.checkVisibility = () => false;
    await begin(2);
    await userEvent.click(screen.getByTestId('walkthrough-next'));
    await waitFor(() => expect(stepId()).toBe('send-feedback'));
    await waitFor(() => expect(card().classList.contains('shown')).toBe(true));
    expect(screen.getByTestId('walkthrough-count').textContent).toBe('6 of 6');
    await userEvent.click(screen.getByTestId('walkthrough-back'));
    await waitFor(() => expect(stepId()).toBe('filter-bar'));
    await waitFor(() => expect(card().classList.contains('shown')).toBe(true));

    // The last step with nothing to point at stays, centred.
    anchorOf('send-feedback').remove();
    for (let i = 0; i < 3; i++) walkthrough.next();
    await waitFor(() => expect(card().style.transform).toBe('translate(-50%,-50%)'));
    expect(stepId()).toBe('send-feedback');
    expect(card().classList.contains('shown')).toBe(true);
  });
});

describe('the steps that move on by themselves', () => {
  it('moves on from "Find anything" when a filter becomes active', async () => {
    await begin(2);
    setTypeFilters(['pdf']);
    await waitFor(() => expect(stepId()).toBe('save-scope'));
  });

  it('waits, when a filter was already active, until the filters are cleared and one is set again', async () => {
    setTypeFilters(['pdf']);
    await begin(2);
    setTypeFilters(['pdf', 'doc']);
    await new Promise((r) => setTimeout(r, 20));
    expect(stepId()).toBe('filter-bar');
    clearAllFilters();
    await new Promise((r) => setTimeout(r, 20));
    expect(stepId()).toBe('filter-bar');
    setTypeFilters(['png']);
    await waitFor(() => expect(stepId()).toBe('save-scope'));
  });

  it('moves on from "Save it as a Scope" when a scope is saved, not when a bookmark is added', async () => {
    scopes.current = [scope(1)];
    await begin(3);
    scopes.current = [scope(1), bookmark(2)];
    await new Promise((r) => setTimeout(r, 20));
    expect(stepId()).toBe('save-scope');
    scopes.current = [scope(1), bookmark(2), scope(3)];
    await waitFor(() => expect(stepId()).toBe('saved-scopes'));
  });

  it('does not move on from a step without a rule', async () => {
    await begin(1);
    setTypeFilters(['pdf']);
    scopes.current = [scope(1)];
    await new Promise((r) => setTimeout(r, 20));
    expect(stepId()).toBe('sources-panel');
  });
});
