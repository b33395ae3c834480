// Path texts as file operations read them: a path may use "/" or "\", but on
// Linux only "/" separates (pathSeparators).

import { isLinuxPlatform, pathSeparators } from '$lib/bridge';

/** The last component of a path; the whole path when that is empty. */
export function lastSegment(path: string, linux: boolean = isLinuxPlatform()): string {
  const parts = path.split(pathSeparators(linux));
  return parts[parts.length - 1] || path;
}

/** The text before the last separator; empty when there is none. */
export function parentOf(path: string, linux: boolean = isLinuxPlatform()): string {
  const cut = linux ? path.lastIndexOf('/') : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(0, Math.max(cut, 0));
}

/** The path without trailing "/" (a lone "/" stays). */
export function withoutTrailingSlash(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed === '' && path.startsWith('/') ? '/' : trimmed;
}
