// The preferences part of the interface's start: settings, then the theme
// with its listener, the system's appearance and the mirrors that apply
// theme, font size and density to the root element, then the settings
// listeners. Stopping undoes all of it.

import { settings } from './settings.svelte';
import { theme } from '$lib/appearance/theme.svelte';
import { Value, watch } from './value.svelte';

/** True once the preferences are loaded and applied. */
export const preferencesReady = new Value(false);

let releases: Array<() => void> = [];

/** Row density as an attribute of the root, for lists that size their rows by it. */
function startDensityMirror(root: HTMLElement = document.documentElement): () => void {
  return watch(() => {
    root.dataset.density = settings.rowDensity.current;
  });
}

async function started(what: string, start: () => Promise<void>) {
  try {
    await start();
  } catch (failure) {
    console.error(`Failed to start ${what}:`, failure);
  }
}

export async function startPreferences(): Promise<void> {
  if (releases.length) return;
  await settings.load();
  await theme.load();
  await started('the theme listener', () => theme.startListening());
  releases = [
    () => theme.stopListening(),
    theme.followSystem(),
    theme.startThemeMirror(),
    theme.startFontSizeMirror(),
    startDensityMirror(),
    () => settings.listeners.stop(),
  ];
  await started('the settings listeners', () => settings.listeners.start());
  preferencesReady.current = true;
}

export function stopPreferences(): void {
  for (const release of releases) release();
  releases = [];
}
