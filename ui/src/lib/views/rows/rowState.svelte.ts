// State the rows of every view share: names shown while a rename runs,
// what application bundles show of themselves, and files that just arrived.

import { SvelteMap } from 'svelte/reactivity';

import { invoke } from '$lib/bridge';

/** File id → the new name, while its rename runs. */
export const pendingFileNames = new SvelteMap<number, string>();
/** Folder path → the new name, while its rename runs. */
export const pendingFolderNames = new SvelteMap<string, string>();

export interface BundleLook {
  iconUrl: string;
  displayName: string;
}

/** Bundle path → its icon and name; empty values when it could not be read. */
export const bundleInfo = new SvelteMap<string, BundleLook>();
const bundleRequests = new Set<string>();

/** Asks once per bundle; a request in flight is not repeated. */
export function requestBundleInfo(path: string): void {
  if (bundleInfo.has(path) || bundleRequests.has(path)) return;
  bundleRequests.add(path);
  invoke('get_bundle_info', { bundlePath: path })
    .then((info) => bundleInfo.set(path, { iconUrl: info.iconUrl ?? '', displayName: info.displayName ?? '' }))
    .catch(() => bundleInfo.set(path, { iconUrl: '', displayName: '' }))
    .finally(() => bundleRequests.delete(path));
}

const HIGHLIGHT_MS = 2500;
const arrived = new SvelteMap<string, ReadonlySet<number>>();
const arrivalTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** Marks files that just arrived in a tab for a moment; a newer mark replaces the tab's older one. */
export function highlightArrivals(tabId: string, fileIds: readonly number[]): void {
  clearTimeout(arrivalTimers.get(tabId));
  arrived.set(tabId, new Set(fileIds));
  arrivalTimers.set(
    tabId,
    setTimeout(() => {
      arrived.delete(tabId);
      arrivalTimers.delete(tabId);
    }, HIGHLIGHT_MS),
  );
}

export const isRecentlyArrived = (tabId: string | null, fileId: number): boolean =>
  tabId ? (arrived.get(tabId)?.has(fileId) ?? false) : false;
