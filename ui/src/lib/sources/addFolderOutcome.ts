// What the interface makes of the native side's answer about a folder: the
// sidebar's toasts, and the welcome's inline explanations.

import { pathSeparators, withForwardSlashes, type AddSourceResult, type Source } from '$lib/bridge';

export type OverlapType = 'child' | 'parent';

export interface OverlapDetails {
  newPath: string;
  existingSource: Source;
  overlapType: OverlapType;
}

export type AddFolderDecision =
  | ({ kind: 'overlap' } & OverlapDetails)
  | { kind: 'systemRoot'; path: string }
  | { kind: 'inlineError'; title: string; detail: string }
  | { kind: 'none' };

const PERMISSION_DETAIL = {
  mac: 'macOS needs your permission first. Open System Settings → Privacy & Security → Files and Folders, allow Quillmoor access, then try again.',
  other: 'Check that you have permission to read this folder, then try again.',
};

/** Whether the web view's platform text names a Mac. */
export const platformIsMac = (platform: string = navigator.platform): boolean => /mac/i.test(platform);

/** The welcome's form of an outcome: a dialog to open, an explanation to show inline, or nothing. */
export function mapAddFolderOutcome(outcome: AddSourceResult, chosenPath: string, isMac: boolean): AddFolderDecision {
  switch (outcome.type) {
    case 'pathOverlap':
      return { kind: 'overlap', ...overlapOf(outcome) };
    case 'systemRootBlocked':
      return { kind: 'systemRoot', path: outcome.path };
    case 'alreadyExists':
      return { kind: 'inlineError', title: 'Already added', detail: 'This folder is already one of your sources.' };
    case 'permissionDenied':
      return {
        kind: 'inlineError',
        title: "Quillmoor can't read that folder",
        detail: isMac ? PERMISSION_DETAIL.mac : PERMISSION_DETAIL.other,
      };
    case 'notADirectory':
      return {
        kind: 'inlineError',
        title: 'Not a folder',
        detail: `${chosenPath} isn't a folder. Pick a folder to index.`,
      };
    case 'error':
      return { kind: 'inlineError', title: "Couldn't add that folder", detail: outcome.message };
    default:
      return { kind: 'none' };
  }
}

export function overlapOf(outcome: Extract<AddSourceResult, { type: 'pathOverlap' }>): OverlapDetails {
  return { newPath: outcome.new_path, existingSource: outcome.existing_source, overlapType: outcome.overlap_type };
}

/** The sidebar's toast for a refusal that opens no dialog; null for the other outcomes. */
export function refusalToast(outcome: AddSourceResult): string | null {
  switch (outcome.type) {
    case 'alreadyExists':
      return 'This folder is already added';
    case 'permissionDenied':
      return 'Permission denied to access this folder';
    case 'notADirectory':
      return 'The selected path is not a directory';
    case 'error':
      return outcome.message;
    default:
      return null;
  }
}

/** The name proposed for a new source: the folder's last non-empty component. */
export function proposedSourceName(folderPath: string, linux?: boolean): string {
  const parts = withForwardSlashes(folderPath, linux).split('/').filter(Boolean);
  return parts.at(-1) ?? folderPath;
}

/** The heading of the overlap dialog: the last component, or the one before an empty last, else "Folder". */
export function overlapFolderName(path: string, linux?: boolean): string {
  const parts = path.split(pathSeparators(linux));
  return parts.at(-1) || parts.at(-2) || 'Folder';
}

/** Appends a trimmed pattern unless it is blank or listed already. */
export function withPattern(patterns: readonly string[], text: string): string[] | null {
  const pattern = text.trim();
  if (!pattern || patterns.includes(pattern)) return null;
  return [...patterns, pattern];
}
