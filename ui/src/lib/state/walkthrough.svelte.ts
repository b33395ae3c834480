// The walkthrough's persisted status. The guided tour itself builds on this
// store; the settings loader reads the status at start.

import { invoke, type WalkthroughStatus } from '$lib/bridge';

import { Value } from './value.svelte';

export const walkthroughStatus = new Value<WalkthroughStatus>('not_started');

/** Reads the stored status; a failure is logged and the status stays. */
export async function loadWalkthroughStatus(): Promise<void> {
  try {
    walkthroughStatus.current = await invoke('get_walkthrough_status');
  } catch (failure) {
    console.error('Failed to load walkthrough status:', failure);
  }
}
