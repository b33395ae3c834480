// The guided tour's state: whether it runs, which step it shows, and the
// status kept between runs ("not_started", "skipped", "completed"). The
// settings loader reads the status at start; the main page starts and stops
// the tour, and the `Walkthrough` component draws it.

import { invoke, type WalkthroughStatus } from '$lib/bridge';
import { WALKTHROUGH_STEPS } from '$lib/walkthrough/steps';

import { Value } from '$lib/state/value.svelte';

export const walkthroughStatus = new Value<WalkthroughStatus>('not_started');

/** Reads the stored status; a failure is logged and the status stays. */
export async function loadWalkthroughStatus(): Promise<void> {
  try {
    walkthroughStatus.current = await invoke('get_walkthrough_status');
  } catch (failure) {
    console.error('Failed to load walkthrough status:', failure);
  }
}

class WalkthroughStore {
  #active = $state(false);
  #index = $state(0);
  /** +1 after Next, -1 after Back: the way a step without its element is passed. */
  #direction = 1;

  readonly stepCount = WALKTHROUGH_STEPS.length;

  get isActive() {
    return this.#active;
  }
  get currentStepIndex() {
    return this.#index;
  }
  get currentStep() {
    return WALKTHROUGH_STEPS[this.#index];
  }
  get isFirstStep() {
    return this.#index === 0;
  }
  get isLastStep() {
    return this.#index === this.stepCount - 1;
  }
  get persistedStatus() {
    return walkthroughStatus.current;
  }

  /** From the first step, whatever the stored status. */
  start(): void {
    this.#index = 0;
    this.#direction = 1;
    this.#active = true;
  }

  next(): void {
    this.#direction = 1;
    if (this.isLastStep) void this.complete();
    else this.#index += 1;
  }

  previous(): void {
    this.#direction = -1;
    if (!this.isFirstStep) this.#index -= 1;
  }

  /**
   * Moves past the current step, whose element is not in the window, the
   * way the user was going; false when there is no step further that way
   * (the card then stands in the middle).
   */
  passMissingStep(): boolean {
    const to = this.#index + this.#direction;
    if (to < 0 || to >= this.stepCount) return false;
    this.#index = to;
    return true;
  }

  skip(): Promise<void> {
    return this.#end('skipped', 'Failed to persist walkthrough skip:');
  }

  complete(): Promise<void> {
    return this.#end('completed', 'Failed to persist walkthrough completion:');
  }

  async #end(status: WalkthroughStatus, logText: string): Promise<void> {
    this.#active = false;
    walkthroughStatus.current = status;
    try {
      await invoke('set_walkthrough_status', { status });
    } catch (failure) {
      console.error(logText, failure);
    }
  }
}

export const walkthrough = new WalkthroughStore();
