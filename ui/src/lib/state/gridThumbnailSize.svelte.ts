// The grid view's card edge in pixels: shown at once while the slider moves,
// saved 300 ms after the last move.

import { invoke } from '$lib/bridge';

import { Value } from './value.svelte';

export const GRID_SIZE_MIN = 80;
export const GRID_SIZE_MAX = 256;
export const GRID_SIZE_STEP = 8;
const SAVE_DELAY_MS = 300;

export const gridThumbnailSize = new Value(128);

export async function loadGridThumbnailSize(): Promise<void> {
  try {
    gridThumbnailSize.current = await invoke('get_grid_thumbnail_size');
  } catch (failure) {
    console.error('Failed to load grid thumbnail size:', failure);
  }
}

let saveTimer: ReturnType<typeof setTimeout> | null = null;

export function setGridThumbnailSize(size: number): void {
  gridThumbnailSize.current = Math.round(size);
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(async () => {
    saveTimer = null;
    try {
      await invoke('set_grid_thumbnail_size', { size: gridThumbnailSize.current });
    } catch (failure) {
      console.error('Failed to save grid thumbnail size:', failure);
    }
  }, SAVE_DELAY_MS);
}
