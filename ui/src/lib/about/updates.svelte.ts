// Whether a newer version exists, and its download and install with visible
// progress; the native side restarts the application once it is installed.

import { failureText, invoke, listen, type UpdateCheckResult, type UpdateInstallProgress } from '$lib/bridge';

export type UpdateState =
  'idle' | 'checking' | 'available' | 'up_to_date' | 'downloading' | 'installing' | 'error' | 'dismissed';

/** What install() answers when the application did not restart after installing. */
export const RESTART_FAILED = 'Update installed but restart failed. Please restart the app.';

class Updates {
  state = $state<UpdateState>('idle');
  result = $state<UpdateCheckResult | null>(null);
  progress = $state<UpdateInstallProgress | null>(null);
  error = $state<string | null>(null);

  async check(): Promise<void> {
    this.state = 'checking';
    this.error = null;
    try {
      this.result = await invoke('check_for_updates');
      this.state = this.result.minorUpdate ? 'available' : 'up_to_date';
    } catch (failure) {
      console.warn('Update check failed:', failure);
      this.state = 'idle';
    }
  }

  /** Downloads and installs; answers only when the application did not restart. */
  async install(): Promise<string> {
    this.state = 'downloading';
    this.error = null;
    this.progress = null;
    let stop: (() => void) | null = null;
    try {
      stop = await listen('update-install-progress', ({ payload }) => {
        this.progress = payload;
        if (payload.phase === 'installing') this.state = 'installing';
        if (payload.phase === 'error') {
          this.state = 'error';
          this.error = 'Download failed';
        }
      }).catch(() => null);
      await invoke('install_update');
      return RESTART_FAILED;
    } catch (failure) {
      this.state = 'error';
      this.error = failureText(failure);
      return this.error;
    } finally {
      stop?.();
    }
  }

  dismiss(): void {
    this.state = 'dismissed';
  }

  /** After the About dialog closes, the next opening offers the check again. */
  settle(): void {
    if (this.state === 'up_to_date' || this.state === 'available' || this.state === 'error') this.state = 'idle';
    this.error = null;
  }

  get installing(): boolean {
    return this.state === 'downloading' || this.state === 'installing';
  }
}

export const updates = new Updates();
