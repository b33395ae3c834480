import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CommandName } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';
import { SAVED_PREFERENCES } from '../../test/savedPreferences';

import { settings } from './settings.svelte';
import { preferencesReady, startPreferences, stopPreferences } from './startup.svelte';

const SAVED = SAVED_PREFERENCES;

const root = () => document.documentElement;

beforeEach(() => {
  for (const [command, value] of Object.entries(SAVED)) bridge.answer(command as CommandName, value as never);
});
afterEach(() => {
  stopPreferences();
  vi.restoreAllMocks();
});

describe('the preferences start', () => {
  it('loads, applies theme, font size and density, and follows later changes until stopped', async () => {
    await startPreferences();
    flushSync();
    expect(preferencesReady.current).toBe(true);
    expect([root().dataset.theme, root().style.fontSize, root().dataset.density]).toEqual([
      'gruvbox-light',
      '18px',
      'spacious',
    ]);
    // Settings before theme: the theme's first read comes after the last setting.
    expect(bridge.commands().indexOf('get_theme_settings')).toBe(bridge.commands().indexOf('get_default_sort') + 1);

    bridge.emit('font-size-changed', 'small');
    bridge.emit('theme-settings-changed', {
      ...(SAVED.get_theme_settings as object),
      manualTheme: 'hackerman',
    } as never);
    flushSync();
    expect([root().dataset.theme, root().style.fontSize]).toEqual(['hackerman', '13px']);

    stopPreferences();
    expect(bridge.listenerCount('font-size-changed') + bridge.listenerCount('theme-settings-changed')).toBe(0);
    settings.fontSize.current = 'xlarge';
    flushSync();
    expect(root().style.fontSize).toBe('13px');
  });
});
