// The stored presets of batch-rename rule lists. The native side keeps them
// as one JSON text; an unreadable text reads as no presets.

import { invoke } from '$lib/bridge';

import type { RuleEntry } from './preview';

export interface Preset {
  id: string;
  name: string;
  rules: RuleEntry[];
  createdAt: number;
}

export async function readPresets(): Promise<Preset[]> {
  try {
    const parsed = JSON.parse(await invoke('get_rename_presets'));
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

/** Stores the whole list; answers whether it was stored. */
export async function storePresets(presets: Preset[]): Promise<boolean> {
  try {
    await invoke('save_rename_presets', { presets: JSON.stringify(presets) });
    return true;
  } catch {
    return false;
  }
}
