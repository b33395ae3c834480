// Name conflicts are answered by the user once: the command runs with no
// answers, a "conflicts" reply opens the conflict dialog, and the command
// runs a second time with the choices. A second "conflicts" reply is an
// error, so the dialog never comes back in a loop.

import type { ConflictInfo, OperationResult, ResolutionMap } from '$lib/bridge';
import { conflictStore } from '$lib/state/conflicts.svelte';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';

import { lastSegment } from './paths';

/** What asks the user for the choices: the root layout's conflict dialog. */
export interface ConflictResolver {
  requestResolution(conflicts: ConflictInfo[]): Promise<ResolutionMap | null>;
}

type Run = (resolutions: ResolutionMap) => Promise<OperationResult>;

export function stillConflictsText(conflicts: readonly ConflictInfo[]): string {
  if (conflicts.length === 1)
    return `"${lastSegment(conflicts[0].destinationPath)}" still conflicts at the destination`;
  return `${conflicts.length} files still conflict at the destination`;
}

/** The final reply, or null when the user cancelled the conflict dialog. */
export async function runWithConflictResolution(
  run: Run,
  resolver: ConflictResolver = conflictStore,
): Promise<OperationResult | null> {
  const first = await invokeFileOperation(() => run({}));
  if (first.type !== 'conflicts') return first;
  const answers = await resolver.requestResolution(first.conflicts);
  if (answers === null) return null;
  const second = await invokeFileOperation(() => run(answers));
  if (second.type !== 'conflicts') return second;
  return { type: 'error', message: stillConflictsText(second.conflicts) };
}
