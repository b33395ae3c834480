// When a step of the tour moves on by itself: its predicate compares what
// the user has now with the reference taken when the step began. A change
// that does not move it on becomes the new reference, so a filter that was
// already set when the step began counts once it is cleared and set again.

import type { TourSnapshot, WalkthroughStep } from './steps';

export class AutoAdvance {
  #before: TourSnapshot | null = null;

  begin(snapshot: TourSnapshot): void {
    this.#before = snapshot;
  }

  /** Whether `step` moves on now. */
  observe(step: WalkthroughStep, now: TourSnapshot): boolean {
    if (!step.advancesWhen || !this.#before) return false;
    if (step.advancesWhen(now, this.#before)) return true;
    this.#before = now;
    return false;
  }
}
