// Connecting a cloud account: the native side runs the browser sign-in and
// answers when it ends; the interface only waits and offers a cancel. A
// sign-in that a newer one replaced or that the user cancelled ends silently.

import { failureText, invoke, type Source } from '$lib/bridge';

import { loadSources, insertSource } from '$lib/state/sources.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { Value } from '$lib/state/value.svelte';

/** True while a connection attempt waits for the browser. */
export const isConnecting = new Value(false);

export function isSilentOAuthOutcome(failure: unknown): boolean {
  const text = failureText(failure);
  return text.includes('superseded by a newer attempt') || text.includes('Connection attempt abandoned');
}

type Provider = { command: 'connect_onedrive' | 'connect_dropbox'; word: string };

async function connect({ command, word }: Provider): Promise<Source | null> {
  isConnecting.current = true;
  try {
    const source = await invoke(command);
    insertSource(source);
    toasts.success(`Connected to ${word} as ${source.name}`);
    return source;
  } catch (failure) {
    console.error(`Failed to connect ${word}:`, failure);
    if (!isSilentOAuthOutcome(failure)) toasts.error(`Couldn't connect ${word}. ${failureText(failure)}`);
    return null;
  } finally {
    isConnecting.current = false;
  }
}

export const connectOneDrive = () => connect({ command: 'connect_onedrive', word: 'OneDrive' });
export const connectDropbox = () => connect({ command: 'connect_dropbox', word: 'Dropbox' });

export async function cancelOAuth(): Promise<void> {
  try {
    await invoke('cancel_oauth');
  } catch (failure) {
    console.error('Failed to cancel authorization:', failure);
  }
}

/** The sign-in runs again for a source; no waiting state is shown for it. */
export async function reauthenticate(id: number): Promise<void> {
  try {
    await invoke('reauthenticate_source', { id });
    await loadSources();
    toasts.success('Re-authentication successful');
  } catch (failure) {
    if (isSilentOAuthOutcome(failure)) return;
    console.error('Failed to re-authenticate:', failure);
    toasts.error(`Couldn't re-authenticate. ${failureText(failure)}`);
  }
}
