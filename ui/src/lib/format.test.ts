import { describe, expect, it } from 'vitest';

import { formatAge, formatDate, formatDateRange, formatSize } from './format';

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime() / 1000;
const month = (m: number) => new Date(2000, m - 1, 1).toLocaleDateString(undefined, { month: 'short' });

describe('formatSize', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1073741824, '1.0 GB'],
    [5 * 1024 ** 4, '5120.0 GB'],
  ])('%d bytes', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('formatDate', () => {
  const now = new Date(2024, 5, 15, 14, 0);
  it('names today and yesterday with the time', () => {
    expect(formatDate(at(2024, 6, 15, 0, 30), now)).toMatch(/^Today, /);
    expect(formatDate(at(2024, 6, 14, 23, 59), now)).toMatch(/^Yesterday, /);
  });
  it('gives the year, and no time, for an earlier year', () => {
    expect(formatDate(at(2021, 3, 3), now)).toBe(`${month(3)} 3, 2021`);
  });
});

describe('formatAge', () => {
  const now = new Date(2024, 5, 15, 14, 0);
  const nowS = now.getTime() / 1000;
  it.each([
    [59, 'Just now'],
    [-30, 'Just now'],
    [60, '1 minute ago'],
    [7200, '2 hours ago'],
    [8 * 86400, '1 week ago'],
  ])('%d seconds ago', (ago, text) => expect(formatAge(nowS - ago, now)).toBe(text));

  it('says Yesterday for yesterday and counts days beyond it', () => {
    const morning = new Date(2024, 5, 15, 1, 0);
    expect(formatAge(at(2024, 6, 13, 23, 0), morning)).toBe('1 day ago');
    expect(formatAge(nowS - 26 * 3600, now)).toBe('Yesterday');
  });

  it('falls back to the date after 30 days', () => {
    expect(formatAge(nowS - 31 * 86400, now)).toBe(formatDate(nowS - 31 * 86400, now));
  });
});

describe('formatDateRange', () => {
  it('names the month once, both months, or both years', () => {
    expect(formatDateRange(at(2024, 3, 3), at(2024, 3, 9))).toBe(`${month(3)} 3 - 9`);
    expect(formatDateRange(at(2024, 2, 28), at(2024, 3, 2))).toBe(`${month(2)} 28 - ${month(3)} 2`);
    expect(formatDateRange(at(2023, 12, 30), at(2024, 1, 2))).toBe(`${month(12)} 30, 2023 - ${month(1)} 2, 2024`);
  });
});
