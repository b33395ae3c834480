// The texts a failed preview load shows: the common causes in plain words,
// anything else as the native side said it.

const ABORTED = 'Aborted';

/** The failure a load reports when a newer selection overtook it. */
export class PreviewAborted extends Error {
  constructor() {
    super(ABORTED);
  }
}

export const failureText = (failure: unknown): string => (failure instanceof Error ? failure.message : String(failure));

/** The error view's text for a failure of a preview load. */
export function previewErrorText(failure: unknown): string {
  const text = failureText(failure);
  if (text.includes('not found') || text.includes('No such file')) return 'File no longer accessible';
  if (text.includes('Permission denied') || text.includes('permission')) return 'Permission denied';
  if (text.includes('timed out')) return 'Download timed out';
  return text;
}

/** Office files the back end refuses by size get the system thumbnail instead of an error. */
export const isTooLargeToPreview = (failure: unknown): boolean => failureText(failure).includes('too large to preview');
