// Whether the system share sheet can be used, asked once per interface
// lifetime on first use; a failure counts as not available.

import { invoke } from '$lib/bridge';
import { Value } from '$lib/state/value.svelte';

export const shareAvailable = new Value(false);
let asked: Promise<boolean> | null = null;

export function checkShareAvailable(): Promise<boolean> {
  asked ??= invoke('share_available').then(
    (available) => (shareAvailable.current = available),
    (failure) => {
      console.error('Failed to check sharing:', failure);
      return (shareAvailable.current = false);
    },
  );
  return asked;
}
