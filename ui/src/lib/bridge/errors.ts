// Failure values are the native side's message strings. `classifyFailure`
// turns one into a tagged record so callers switch on its kind instead of
// testing substrings; the predicates below are shorthands over it.

export type Failure =
  /** A catalogue read superseded by a newer read of its group: dropped silently. */
  | { type: 'readCancelled' }
  /** A boolean name query that could not be parsed; `message` is the parser's. */
  | { type: 'invalidQuery'; message: string }
  /** Every catalogue read connection was busy: a listing retries once. */
  | { type: 'poolExhausted'; text: string }
  /** Anything else: the text to show or log. */
  | { type: 'message'; text: string };

const INVALID_QUERY = 'INVALID_QUERY:';

/**
 * A system error's text without its number: "No such file or directory (os
 * error 2)" says the cause in words already, and the code tells the user nothing.
 */
export const withoutOsErrorCodes = (text: string): string => text.replace(/ ?\(os error -?\d+\)/g, '');

/** A failure as text to show: a string, an error's message, else its text form. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return withoutOsErrorCodes(failure);
  if (failure instanceof Error) return withoutOsErrorCodes(failure.message);
  return String(failure);
}

/** The kind of a failure; a value that is not text never carries a marker. */
export function classifyFailure(failure: unknown): Failure {
  if (typeof failure !== 'string') return { type: 'message', text: failureText(failure) };
  if (failure.includes('READ_CANCELLED')) return { type: 'readCancelled' };
  if (failure.startsWith(INVALID_QUERY))
    return { type: 'invalidQuery', message: failure.slice(INVALID_QUERY.length).trim() };
  if (failure.includes('Connection pool error') || failure.includes('timed out waiting for connection'))
    return { type: 'poolExhausted', text: failure };
  return { type: 'message', text: failure };
}

export const isReadCancelled = (failure: unknown): boolean => classifyFailure(failure).type === 'readCancelled';
export const isInvalidQuery = (failure: unknown): boolean => classifyFailure(failure).type === 'invalidQuery';
export const isPoolExhausted = (failure: unknown): boolean => classifyFailure(failure).type === 'poolExhausted';

/** Failures with a marker are never shown to the user. */
export const isQuietFailure = (failure: unknown): boolean => classifyFailure(failure).type !== 'message';
