import { describe, expect, it } from 'vitest';

import type { Scope } from '$lib/bridge';
import type { PathSegment } from '$lib/state/navigationTypes';

import { localSource } from '../../test/sourceFixtures';
import { tabLabel } from './tabLabel';

const folder = (name: string): PathSegment => ({ type: 'folder', name, path: `/data/Docs/${name}` });

describe('a tab label', () => {
  const sources = [localSource(1, 'Docs')];
  const scopes = [{ id: 4, name: 'Invoices' } as Scope];
  it.each([
    ['at the root of its source', { type: 'source', sourceId: 1 } as const, [], 'Docs'],
    [
      'opened at a folder',
      { type: 'source', sourceId: 1, folderPath: '/data/Docs/Reports' } as const,
      [],
      'Docs / Reports',
    ],
    [
      'gone into folders since',
      { type: 'source', sourceId: 1 } as const,
      [folder('2024'), folder('March')],
      'Docs / March',
    ],
    ['of a scope', { type: 'scope', scopeId: 4 } as const, [folder('x')], 'Invoices'],
    ['of a source that is gone', { type: 'source', sourceId: 9 } as const, [], 'Tab'],
  ])('%s', (_what, location, path, label) => {
    expect(tabLabel(location, sources, scopes, path)).toBe(label);
  });
});
