// The tour follows the first run: it starts once the welcome marks the first
// run done (unless the tour was skipped or finished before), and a tour that
// runs while the first run is not done is skipped.

import { walkthrough } from '$lib/walkthrough/walkthrough.svelte';

/** What a change of the first-run flag (null while unread) does to the tour. */
export function followFirstRun(previous: boolean | null, current: boolean | null): void {
  if (current === false && walkthrough.isActive) void walkthrough.skip();
  else if (previous === false && current === true && walkthrough.persistedStatus === 'not_started') walkthrough.start();
}
