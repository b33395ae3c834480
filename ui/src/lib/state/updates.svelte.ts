// Whether a newer version exists, as the About dialog asks on demand.
// Installing it belongs to the updater, which is not part of this build.

import { failureText, invoke, type UpdateCheckResult } from '$lib/bridge';

export type UpdateState = 'idle' | 'checking' | 'available' | 'up_to_date';

class Updates {
  state = $state<UpdateState>('idle');
  result = $state<UpdateCheckResult | null>(null);
  /** Why the last check failed; the state is back to idle then. */
  checkFailure = $state<string | null>(null);

  async check(): Promise<void> {
    this.state = 'checking';
    this.checkFailure = null;
    try {
      this.result = await invoke('check_for_updates');
      this.state = this.result.minorUpdate ? 'available' : 'up_to_date';
    } catch (failure) {
      console.warn('Update check failed:', failure);
      this.checkFailure = failureText(failure);
      this.state = 'idle';
    }
  }

  /** After the About dialog closes, the next opening offers the check again. */
  settle(): void {
    if (this.state === 'up_to_date' || this.state === 'available') this.state = 'idle';
    this.checkFailure = null;
  }
}

export const updates = new Updates();
