// Requests that file operations make of the root layout's two dialogs: how to
// resolve name conflicts, and whether to move files between sources.

import type { ConflictInfo, ResolutionMap } from '$lib/bridge';

import { PendingQuestion, type Pending } from './pendingQuestion.svelte';

export type ConflictRequest = Pending<{ conflicts: ConflictInfo[] }, ResolutionMap | null>;

export class ConflictStore extends PendingQuestion<{ conflicts: ConflictInfo[] }, ResolutionMap | null> {
  constructor() {
    super(null);
  }

  /** The user's choices by sourcePath, or null when they cancel. An empty list asks nothing. */
  requestResolution(conflicts: ConflictInfo[]): Promise<ResolutionMap | null> {
    if (conflicts.length === 0) return Promise.resolve({});
    return this.ask({ conflicts });
  }

  complete(map: ResolutionMap): void {
    this.answer(map);
  }
}

export type DestinationType = 'local' | 'cloud' | 'network';

export interface CrossSourceQuestion {
  sourceNames: string[];
  destinationType: DestinationType;
  destinationName: string;
  fileCount: number;
  /** Folders moved besides the files. */
  folderCount?: number;
}

export class CrossSourceStore extends PendingQuestion<CrossSourceQuestion, boolean> {
  constructor() {
    super(false);
  }

  requestConfirmation(question: CrossSourceQuestion): Promise<boolean> {
    return this.ask(question);
  }

  confirm(): void {
    this.answer(true);
  }
}

export const conflictStore = new ConflictStore();
export const crossSourceStore = new CrossSourceStore();
