// Which release notes a user has not seen: versions compared as three numbers.

import { RELEASES } from '$lib/releases/releaseNotes';

/** The versions with release notes, newest first. */
export const RELEASE_NOTE_VERSIONS: readonly string[] = RELEASES.map((r) => r.version);

function parts(version: string): [number, number, number] | null {
  const match = /^(\d+)\.(\d+)\.(\d+)$/.exec(version.trim());
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

/** Negative when a is older than b; null when either is not three numbers. */
export function compareVersions(a: string, b: string): number | null {
  const pa = parts(a);
  const pb = parts(b);
  if (!pa || !pb) return null;
  return pa[0] - pb[0] || pa[1] - pb[1] || pa[2] - pb[2];
}

/** The versions newer than `lastSeen`, in the order given; none when `lastSeen` is not three numbers. */
export function newerReleases(lastSeen: string, versions: readonly string[]): string[] {
  return versions.filter((v) => (compareVersions(v, lastSeen) ?? 0) > 0);
}
