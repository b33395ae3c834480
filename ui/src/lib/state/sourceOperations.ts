// The source commands as the interface sends them. Operations that feed the
// sidebar's dialogs hand their failure to the caller, which decides what to
// show; those started from buttons and menus toast it themselves; queries
// that only decide what to show fall back to the cautious answer.

import {
  failureText,
  invoke,
  type AddSourceResult,
  type ConnectionTestResult,
  type ProtocolDescriptor,
  type Source,
} from '$lib/bridge';

import { dropSource, insertSource, replaceSource } from './sources.svelte';
import { tabStore } from './tabs.svelte';
import { toasts } from './toasts.svelte';

export const unavailableText = (name: string) => `Source "${name}" is no longer available`;

export function checkSourcePath(path: string): Promise<AddSourceResult> {
  return invoke('check_source_path', { path });
}

/** False when the check fails: the native side still refuses the drive unless allowed. */
export async function isSystemDriveRoot(path: string): Promise<boolean> {
  try {
    return await invoke('is_system_drive_root', { path });
  } catch (failure) {
    console.error('Failed to check system drive root:', failure);
    return false;
  }
}

function listAdded(outcome: AddSourceResult): AddSourceResult {
  if (outcome.type === 'success') insertSource(outcome.source);
  return outcome;
}

/** Name and patterns are left out of the arguments when not given. */
export async function addLocalSource(path: string, name?: string, ignorePatterns?: string[]): Promise<AddSourceResult> {
  const args: { path: string; name?: string; ignorePatterns?: string[] } = { path };
  if (name !== undefined) args.name = name;
  if (ignorePatterns !== undefined) args.ignorePatterns = ignorePatterns;
  return listAdded(await invoke('add_local_source', args));
}

/** The source leaves the list and every tab at it says it is gone. */
export async function removeSource(id: number): Promise<void> {
  try {
    await invoke('remove_source', { id });
  } catch (failure) {
    console.error('Failed to remove source:', failure);
    throw failure;
  }
  markTabsUnavailable(id, dropSource(id));
}

/**
 * Tabs at a removed source say it is gone. The native side reports the
 * removal once, when it starts (often before "remove_source" answers), and
 * the answer marks the tabs again: the first report names the source, and a
 * tab keeps the first name it showed.
 */
export function markTabsUnavailable(id: number, removed: Source | null): void {
  if (removed) return tabStore.setSourceUnavailable(id, unavailableText(removed.name));
  for (const tab of tabStore.tabsArray) {
    const { location, error } = tab.state;
    if (location.type !== 'source' || location.sourceId !== id || error?.type === 'source_unavailable') continue;
    tabStore.updateTabState(tab.id, {
      error: { type: 'source_unavailable', message: unavailableText('Unknown source') },
    });
  }
}

/** True when the check fails, so that the warning is shown rather than missed. */
export async function sourceHasUserMetadata(id: number): Promise<boolean> {
  try {
    return await invoke('source_has_user_metadata', { id });
  } catch (failure) {
    console.error('Failed to check source metadata:', failure);
    return true;
  }
}

async function reindex(command: 'refresh_source' | 'force_full_resync', id: number, what: string, log: string) {
  try {
    const source = await invoke(command, { id });
    replaceSource(source);
    return source;
  } catch (failure) {
    console.error(log, failure);
    toasts.error(`Failed to ${what}: ${failureText(failure)}`);
    return null;
  }
}

export const refreshSource = (id: number): Promise<Source | null> =>
  reindex('refresh_source', id, 'refresh', 'Failed to refresh source:');

export const forceFullResync = (id: number): Promise<Source | null> =>
  reindex('force_full_resync', id, 'full resync', 'Failed to force full resync:');

async function cancelRun(command: 'cancel_sync' | 'cancel_indexing', id: number, log: string): Promise<boolean> {
  try {
    return await invoke(command, { id });
  } catch (failure) {
    console.error(log, failure);
    return false;
  }
}

export const cancelSync = (id: number) => cancelRun('cancel_sync', id, 'Failed to cancel sync:');
export const cancelIndexing = (id: number) => cancelRun('cancel_indexing', id, 'Failed to cancel indexing:');

export async function renameSource(id: number, name: string): Promise<Source> {
  const source = await invoke('rename_source', { id, name });
  replaceSource(source);
  return source;
}

export async function updateSourceIgnorePatterns(id: number, patterns: string[]): Promise<Source> {
  const source = await invoke('update_source_ignore_patterns', { id, patterns });
  replaceSource(source);
  return source;
}

/** Empty when the command fails: the network entry is then not offered. */
export async function listNetworkProtocols(): Promise<ProtocolDescriptor[]> {
  try {
    return await invoke('list_network_protocols');
  } catch (failure) {
    console.debug('list_network_protocols unavailable:', failure);
    return [];
  }
}

type FieldValues = Record<string, unknown>;

export function testNetworkConnection(
  protocol: string,
  config: FieldValues,
  secrets: FieldValues,
): Promise<ConnectionTestResult> {
  return invoke('test_network_connection', { protocol, config, secrets });
}

export async function addNetworkSource(
  protocol: string,
  config: FieldValues,
  secrets: FieldValues,
  name?: string,
): Promise<AddSourceResult> {
  const args: { protocol: string; config: FieldValues; secrets: FieldValues; name?: string } = {
    protocol,
    config,
    secrets,
  };
  if (name !== undefined) args.name = name;
  return listAdded(await invoke('add_network_source', args));
}

/**
 * The name and skip patterns chosen right after an account was connected:
 * only what changed is sent, and the patterns restart its sync. On failure
 * the source stays connected as it was.
 */
export async function configureConnectedSource(source: Source, name: string, patterns: string[]): Promise<void> {
  try {
    if (name !== source.name) await renameSource(source.id, name);
    if (patterns.length) await updateSourceIgnorePatterns(source.id, patterns);
  } catch (failure) {
    console.error('Error configuring cloud source:', failure);
    toasts.error('Failed to update cloud source settings');
  }
}
