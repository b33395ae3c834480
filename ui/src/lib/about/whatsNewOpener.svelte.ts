// Whether the release notes are shown and at which release.

import { findRelease } from '$lib/releases/releaseNotes';

class WhatsNewOpener {
  isOpen = $state(false);
  initialVersion = $state<string | null>(null);

  /** Opens at the release of this version; without one (or an unknown one) at the newest. */
  open(version?: string): void {
    this.initialVersion = findRelease(version) ? version! : null;
    this.isOpen = true;
  }
}

export const whatsNewOpener = new WhatsNewOpener();
