import { afterEach, describe, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource } from '../../test/sourceFixtures';

import { sources } from '$lib/state/sources.svelte';

import { afterIndexingComplete } from './pageEvents';

afterEach(() => vi.restoreAllMocks());

describe('a finished index run', () => {
  it("shows the run's count in the row until the list is read again", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    sources.current = [localSource(1, 'Photos', { fileCount: 0 }), cloudSource(2, 'Box', 'idle', { fileCount: 4 })];
    const listReads: Array<(listed: unknown) => void> = [];
    bridge.answer('list_sources', () => new Promise((resolve) => listReads.push(resolve)));
    bridge.answer('get_extensions', []);

    const finishing = afterIndexingComplete(1, 20002);
    expect(sources.current.map((s) => s.fileCount)).toEqual([20002, 4]);
    // A cloud source's count comes from its own sync, never from a local run.
    void afterIndexingComplete(2, 7);
    expect(sources.current.map((s) => s.fileCount)).toEqual([20002, 4]);

    const listed = [localSource(1, 'Photos', { fileCount: 20002 }), cloudSource(2, 'Box', 'idle', { fileCount: 4 })];
    for (const answer of listReads) answer(listed);
    await finishing;
    expect(sources.current.map((s) => s.fileCount)).toEqual([20002, 4]);
  });
});
