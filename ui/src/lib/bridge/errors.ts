// Failure values are the native side's message strings; these helpers turn
// anything into text and recognise the markers the interface treats specially.

/** A failure as text: a string as is, an error's message, else its text form. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** A catalogue read superseded by a newer read of its group: dropped silently. */
export function isReadCancelled(failure: unknown): boolean {
  return typeof failure === 'string' && failure.includes('READ_CANCELLED');
}

/** A boolean name query that could not be parsed. */
export function isInvalidQuery(failure: unknown): boolean {
  return typeof failure === 'string' && failure.startsWith('INVALID_QUERY:');
}

/** Every catalogue read connection was busy: a listing retries once. */
export function isPoolExhausted(failure: unknown): boolean {
  return (
    typeof failure === 'string' &&
    (failure.includes('Connection pool error') || failure.includes('timed out waiting for connection'))
  );
}
