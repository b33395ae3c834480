import { afterEach, expect, it } from 'vitest';

import type { ContentSearchHit } from '$lib/bridge';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';

import { openHit } from './hitActions';
import type { SearchResultRow } from './results';

const row = (fields: Partial<ContentSearchHit>): SearchResultRow =>
  ({
    hit: {
      path: '/Reports/q1.pdf',
      source_id: '7',
      match_type: 'Content',
      modified_at: 1,
      size: 1,
      snippet: null,
      remote_id: null,
      ...fields,
    },
  }) as SearchResultRow;

afterEach(() => bridge.reset());

it.each([
  ['a local hit by its path', {}, { path: '/Reports/q1.pdf', remoteId: null, sourceId: null }],
  [
    'a cloud hit by its source and remote id',
    { remote_id: 'id:42' },
    { path: '/Reports/q1.pdf', remoteId: 'id:42', sourceId: 7 },
  ],
])('opens %s', async (_, fields, wanted) => {
  bridge.answer('open_file', { type: 'Success' });
  await openHit(row(fields));
  expect(bridge.calls.find((c) => c.command === 'open_file')?.args).toMatchObject(wanted);
});

it('says so when the hit is gone instead of doing nothing', async () => {
  bridge.answer('open_file', { type: 'FileNotFound', path: '/Reports/q1.pdf' });
  await openHit(row({}));
  expect(toasts.current.map((t) => t.message)).toContain('File no longer exists at this location');
});
