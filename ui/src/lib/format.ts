// One way of writing sizes, dates, ages and date ranges. Times arrive as Unix
// seconds; month names and clock times follow the web view's locale.

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

/** Bytes in base 1024 with one decimal above bytes; GB is the largest unit. */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(1)} GB`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function yesterdayOf(now: Date): Date {
  const d = new Date(now);
  d.setDate(d.getDate() - 1);
  return d;
}

// One formatter each: building one per call costs more than the whole rest of
// a row, and listings format tens of thousands of dates at once.
const clockFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
const monthFormat = new Intl.DateTimeFormat(undefined, { month: 'short' });
const clock = (d: Date) => clockFormat.format(d);
const month = (d: Date) => monthFormat.format(d);

/** "Today, 09:30", "Yesterday, 23:59", "Mar 3, 14:00" this year, else "Mar 3, 2021". */
export function formatDate(seconds: number, now: Date = new Date()): string {
  const t = new Date(seconds * 1000);
  if (sameDay(t, now)) return `Today, ${clock(t)}`;
  if (sameDay(t, yesterdayOf(now))) return `Yesterday, ${clock(t)}`;
  if (t.getFullYear() === now.getFullYear()) return `${month(t)} ${t.getDate()}, ${clock(t)}`;
  return `${month(t)} ${t.getDate()}, ${t.getFullYear()}`;
}

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'} ago`;

/** "Just now", minutes, hours, "Yesterday", days, weeks, then the date. */
export function formatAge(seconds: number, now: Date = new Date()): string {
  const d = Math.floor(now.getTime() / 1000) - seconds;
  if (d < 60) return 'Just now';
  if (d < 3600) return plural(Math.floor(d / 60), 'minute');
  if (d < 86400) return plural(Math.floor(d / 3600), 'hour');
  if (sameDay(new Date(seconds * 1000), yesterdayOf(now))) return 'Yesterday';
  if (d < 604800) return plural(Math.floor(d / 86400), 'day');
  if (d < 2592000) return plural(Math.floor(d / 604800), 'week');
  return formatDate(seconds, now);
}

/** "Mar 3 - 9", "Feb 28 - Mar 2", or both years across a year end. */
export function formatDateRange(startSeconds: number, endSeconds: number): string {
  const s = new Date(startSeconds * 1000);
  const e = new Date(endSeconds * 1000);
  if (s.getFullYear() === e.getFullYear() && s.getMonth() === e.getMonth())
    return `${month(s)} ${s.getDate()} - ${e.getDate()}`;
  if (s.getFullYear() === e.getFullYear()) return `${month(s)} ${s.getDate()} - ${month(e)} ${e.getDate()}`;
  return `${month(s)} ${s.getDate()}, ${s.getFullYear()} - ${month(e)} ${e.getDate()}, ${e.getFullYear()}`;
}
