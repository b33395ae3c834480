// What the compaction box says about an estimate, and which buttons it offers.

import type { CompactionEstimate } from '$lib/bridge';
import { formatSize } from '$lib/format';

/** Below this much reclaimable space a compaction is not worth its time. */
const SIGNIFICANT_BYTES = 256 * 1024 * 1024;

export interface CompactionAdvice {
  text: string;
  /** Whether "Compact now" is offered beside "Cancel"; otherwise only "Close". */
  canCompact: boolean;
}

export function compactionAdvice(estimate: CompactionEstimate): CompactionAdvice {
  const reclaimable = formatSize(estimate.reclaimableBytes);
  if (estimate.reclaimableBytes < SIGNIFICANT_BYTES)
    return {
      text: `Nothing significant to reclaim (${reclaimable} free space in the database). The database is already compact.`,
      canCompact: false,
    };
  if (estimate.fits)
    return {
      text: `This will reclaim about ${reclaimable}. It can take a long time on large databases, and the app may be slow while it runs.`,
      canCompact: true,
    };
  return {
    text: `Can't compact right now — needs ~${formatSize(estimate.neededBytes)} of free disk (you have ${formatSize(estimate.availableBytes)}). Free up space and try again.`,
    canCompact: false,
  };
}
