// The path arithmetic of the folder picker: paths of either slash, drive
// letters included, joined and split the way the catalogue stores them. On
// Linux "\" is a name character, never a separator.

import { isLinuxPlatform } from '$lib/bridge';

const DRIVE = /^[A-Za-z]:/;

export const isDrivePath = (path: string): boolean => DRIVE.test(path);

export const separatorOf = (path: string, linux: boolean = isLinuxPlatform()): string =>
  !linux && path.includes('\\') ? '\\' : '/';

/** The folder inside `path`; no separator is added after one that is already there. */
export function joinFolder(path: string, name: string, linux?: boolean): string {
  const sep = separatorOf(path, linux);
  return path.endsWith(sep) || path.endsWith('/') ? `${path}${name}` : `${path}${sep}${name}`;
}

export function pathSegments(path: string): string[] {
  return path.split(isDrivePath(path) ? /[\\/]/ : '/').filter(Boolean);
}

/** The root's own name: its last segment ("Root" when it has none). */
export function rootLabel(rootPath: string): string {
  const segments = pathSegments(rootPath);
  return segments.at(-1) ?? 'Root';
}

/** The segments of the current path below the root. */
export function breadcrumbSegments(current: string, rootPath: string): string[] {
  if (!rootPath || current === rootPath) return [];
  return pathSegments(current).slice(pathSegments(rootPath).length);
}

/** The path of breadcrumb segment `k`: the current path cut after it. */
export function breadcrumbPath(current: string, rootPath: string, k: number): string {
  const kept = pathSegments(current).slice(0, pathSegments(rootPath).length + k + 1);
  return isDrivePath(current) ? kept.join('\\') : `/${kept.join('/')}`;
}
