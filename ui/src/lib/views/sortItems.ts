// The client-side sort of folder, archive, grid and column listings (the
// flat list is sorted by the native side). Names compare without regard to
// case or accents; folders have no size or time, so under those sorts they
// come before files, ordered by name.

import type { SortColumn, SortDirection } from '$lib/bridge';

import type { DisplayItem } from './displayItem';

/**
 * A case-blind collator of the user's language. Under LANG=C the web view's
 * language is "en-US-u-va-posix", whose collation puts every capital before
 * every small letter ("Zeta.txt" before "b64.py"); plain English stands in.
 */
export function caseBlindCollator(locale?: string): Intl.Collator {
  const preferred = new Intl.Collator(locale, { sensitivity: 'base' });
  return /posix/i.test(preferred.resolvedOptions().locale)
    ? new Intl.Collator('en', { sensitivity: 'base' })
    : preferred;
}

const collator = caseBlindCollator();

export const compareNames = (a: string, b: string): number => collator.compare(a, b);

function nameOf(item: DisplayItem): string {
  switch (item.type) {
    case 'folder':
      return item.name;
    case 'archive':
      return item.archive.name;
    case 'file':
    case 'archived-file':
    case 'bundle':
      return item.file.name;
    default:
      return '';
  }
}

/** A file's, archive's or bundle's size and time; folders (and the other rows) have neither. */
function measureOf(item: DisplayItem, column: 'size' | 'modified_at'): number | null {
  const file = item.type === 'archive' ? item.archive : 'file' in item ? item.file : null;
  if (!file) return null;
  return column === 'size' ? file.sizeBytes : file.modifiedAt;
}

function compare(a: DisplayItem, b: DisplayItem, column: SortColumn): number {
  if (column !== 'size' && column !== 'modified_at') return compareNames(nameOf(a), nameOf(b));
  const ma = measureOf(a, column);
  const mb = measureOf(b, column);
  if (ma === null && mb === null) return compareNames(nameOf(a), nameOf(b));
  if (ma === null) return -1;
  if (mb === null) return 1;
  return ma - mb;
}

/** A sorted copy; equal items keep their order (folders, bundles, files as the builders emit them). */
export function sortDisplayItems(
  items: readonly DisplayItem[],
  column: SortColumn,
  direction: SortDirection,
): DisplayItem[] {
  const sign = direction === 'desc' ? -1 : 1;
  return [...items].sort((a, b) => sign * compare(a, b, column));
}
