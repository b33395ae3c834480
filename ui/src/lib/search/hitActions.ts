// What the search results do with a hit: open, reveal, copy its path, open
// its cloud web page, and resolve it to a catalogue file for the clipboard.

import { failureText, invoke } from '$lib/bridge';
import { copyCloudItemLink, openCloudItemInBrowser, openOutcomeText } from '$lib/page/fileAccess';
import { toasts } from '$lib/state/toasts.svelte';

import type { SearchResultRow } from './results';

const GONE = /not found|No such file|does not exist/;

/** The text for a failed open or reveal: a vanished file says so. */
export function hitFailureText(failure: unknown, fallback: string): string {
  return GONE.test(failureText(failure)) ? 'File no longer exists at this location' : fallback;
}

/**
 * Opens a hit with the system's application. A hit on a cloud drive or a share
 * names its source and remote id, so the file is fetched from the right place;
 * an outcome other than success is shown rather than dropped.
 */
export async function openHit(row: SearchResultRow): Promise<void> {
  const { path, remote_id: remoteId, source_id: sourceId } = row.hit;
  try {
    const outcome = await invoke('open_file', {
      path,
      archiveId: null,
      archivePath: null,
      remoteId,
      sourceId: remoteId ? Number(sourceId) : null,
    });
    const text = openOutcomeText(outcome);
    if (text) toasts.error(text === 'File no longer exists' ? 'File no longer exists at this location' : text);
  } catch (failure) {
    toasts.error(hitFailureText(failure, 'Failed to open file'));
  }
}

export async function revealHitPath(path: string): Promise<void> {
  try {
    await invoke('reveal_in_file_manager', { path });
  } catch (failure) {
    toasts.error(hitFailureText(failure, 'Failed to reveal file'));
  }
}

export async function copyHitPath(path: string): Promise<void> {
  try {
    await invoke('plugin:clipboard-manager|write_text', { text: path });
    toasts.success('Path copied to clipboard');
  } catch {
    toasts.error('Failed to copy path');
  }
}

export async function openHitInBrowser(row: SearchResultRow): Promise<void> {
  if (!row.hit.remote_id) return;
  await openCloudItemInBrowser({
    sourceId: Number(row.hit.source_id),
    remoteId: row.hit.remote_id,
    path: row.hit.path,
  });
}

export async function copyHitLink(row: SearchResultRow): Promise<void> {
  if (!row.hit.remote_id) return;
  await copyCloudItemLink({ sourceId: Number(row.hit.source_id), remoteId: row.hit.remote_id, path: row.hit.path });
}

export interface ClipboardFile {
  id: number;
  sourceId: number;
  path: string;
  name: string;
  isCloud: boolean;
}

/** The catalogue file of a hit, or null (with the reason shown) when it has none. */
export async function resolveHit(row: SearchResultRow): Promise<ClipboardFile | null> {
  try {
    const [entry] = await invoke('get_file_ids_by_paths_cmd', { paths: [row.hit.path] });
    if (!entry) {
      toasts.error('File not found in database');
      return null;
    }
    return { id: entry.id, sourceId: entry.source_id, path: entry.path, name: row.name, isCloud: row.isCloud };
  } catch (failure) {
    toasts.error(failureText(failure) || 'Failed to resolve file');
    return null;
  }
}
