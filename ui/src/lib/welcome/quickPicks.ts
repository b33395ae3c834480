// The welcome's one-click sources: the user's Documents, Desktop and
// Downloads folders, as far as the desktop names them.

import { invoke } from '$lib/bridge';

export interface QuickPick {
  label: string;
  path: string;
}

const FOLDERS = [
  { label: 'Documents', directory: 'document' },
  { label: 'Desktop', directory: 'desktop' },
  { label: 'Downloads', directory: 'download' },
] as const;

async function lookUp(directory: (typeof FOLDERS)[number]['directory']): Promise<string | null> {
  try {
    const path = await invoke('plugin:path|resolve_directory', { directory });
    return path || null;
  } catch (failure) {
    console.debug(`No ${directory} folder to offer:`, failure);
    return null;
  }
}

/** The picks in their fixed order; a folder the desktop does not name is left out. */
export async function resolveQuickPicks(): Promise<QuickPick[]> {
  const paths = await Promise.all(FOLDERS.map((f) => lookUp(f.directory)));
  return FOLDERS.flatMap((f, i) => (paths[i] ? [{ label: f.label, path: paths[i] }] : []));
}
