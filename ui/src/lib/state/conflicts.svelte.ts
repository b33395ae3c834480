// Requests that file operations make of the root layout's two dialogs: how to
// resolve name conflicts, and whether to move files between sources.

import type { ConflictInfo, ResolutionMap } from '$lib/bridge';

export interface ConflictRequest {
  conflicts: ConflictInfo[];
  resolve: (answer: ResolutionMap | null) => void;
}

export class ConflictStore {
  #pending = $state<ConflictRequest | null>(null);

  get current(): ConflictRequest | null {
    return this.#pending;
  }

  /** The user's choices by sourcePath, or null when they cancel. An empty list asks nothing. */
  requestResolution(conflicts: ConflictInfo[]): Promise<ResolutionMap | null> {
    if (conflicts.length === 0) return Promise.resolve({});
    // One dialog at a time: an older request still open is cancelled rather than left unanswered.
    this.cancel();
    return new Promise((resolve) => (this.#pending = { conflicts, resolve }));
  }

  complete(map: ResolutionMap): void {
    this.#finish(map);
  }

  cancel(): void {
    this.#finish(null);
  }

  #finish(answer: ResolutionMap | null) {
    const pending = this.#pending;
    this.#pending = null;
    pending?.resolve(answer);
  }
}

export type DestinationType = 'local' | 'cloud' | 'network';

export interface CrossSourceQuestion {
  sourceNames: string[];
  destinationType: DestinationType;
  destinationName: string;
  fileCount: number;
}

export interface CrossSourceRequest extends CrossSourceQuestion {
  resolve: (confirmed: boolean) => void;
}

export class CrossSourceStore {
  #pending = $state<CrossSourceRequest | null>(null);

  get current(): CrossSourceRequest | null {
    return this.#pending;
  }

  requestConfirmation(question: CrossSourceQuestion): Promise<boolean> {
    this.cancel();
    return new Promise((resolve) => (this.#pending = { ...question, resolve }));
  }

  confirm(): void {
    this.#finish(true);
  }

  cancel(): void {
    this.#finish(false);
  }

  #finish(confirmed: boolean) {
    const pending = this.#pending;
    this.#pending = null;
    pending?.resolve(confirmed);
  }
}

export const conflictStore = new ConflictStore();
export const crossSourceStore = new CrossSourceStore();
