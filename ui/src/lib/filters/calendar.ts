// The range calendar's arithmetic: fixed six-week months starting on Sunday,
// days compared by their calendar date, and the footer text of a range.

export const WEEKDAYS = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];

/** The 42 days shown for a month, from the Sunday on or before its first day. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  return Array.from({ length: 42 }, (_, i) => new Date(year, month, 1 - first.getDay() + i));
}

export const dayKey = (d: Date): number => d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate();

export interface DayRange {
  start: Date | null;
  end: Date | null;
}

/** A click: starts a new range, or ends the started one (in either order). */
export function pickDay(range: DayRange, day: Date): DayRange {
  if (!range.start || range.end) return { start: day, end: null };
  return dayKey(day) < dayKey(range.start) ? { start: day, end: range.start } : { start: range.start, end: day };
}

export function inRange(range: DayRange, day: Date): boolean {
  if (!range.start) return false;
  const k = dayKey(day);
  return range.end ? k >= dayKey(range.start) && k <= dayKey(range.end) : k === dayKey(range.start);
}

const shortDate = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
const shortDateYear = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' });

export function rangeFooterText(range: DayRange): string {
  if (!range.start || !range.end) return 'Select a date range';
  const format = range.start.getFullYear() === range.end.getFullYear() ? shortDate : shortDateYear;
  return `${format.format(range.start)} - ${format.format(range.end)}`;
}
