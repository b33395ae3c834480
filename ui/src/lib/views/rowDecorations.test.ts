import { afterEach, describe, expect, it } from 'vitest';

import { displayFileFor } from '$lib/listing/displayRows';

import { bridge } from '../../test/fakeBridge';
import { flush, indexedFile } from '../../test/listingFixtures';
import { RowDecorations } from './rowDecorations.svelte';

const item = (id: number) => ({
  type: 'file' as const,
  file: displayFileFor(indexedFile(id, `f${id}.txt`)),
  fileIndex: id,
});
const asked = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args.fileIds);

afterEach(() => bridge.reset());

describe('tags and labels of drawn rows', () => {
  it('asks once per file, in one batch per kind for the rows drawn together, and merges the answers', async () => {
    bridge
      .answer('get_file_tags', { '2': [{ id: 9, name: 'urgent' }] })
      .answer('get_file_color_labels', { '3': { id: 1, name: 'Red', colorKey: 'red' } });
    const rows = new RowDecorations();
    [1, 2, 3, 0].forEach((id) => rows.decorate(item(id)));
    await flush();
    expect(asked('get_file_tags')).toEqual([[1, 2, 3]]);
    expect(asked('get_file_color_labels')).toEqual([[1, 2, 3]]);
    const drawnAgain = [1, 2, 3].map((id) => rows.decorate(item(id)));
    await flush();
    expect(bridge.calls).toHaveLength(2);
    expect(
      drawnAgain.map((d) => (d?.type === 'file' ? [d.file.tags?.map((t) => t.name), d.file.colorLabel?.name] : null)),
    ).toEqual([
      [undefined, undefined],
      [['urgent'], undefined],
      [[], 'Red'],
    ]);
  });

  it('asks again for invalidated files, and for files whose question failed', async () => {
    bridge.fail('get_file_tags', 'database is locked').answer('get_file_color_labels', {});
    const rows = new RowDecorations();
    rows.decorate(item(5));
    await flush();
    rows.invalidateLabels([5]);
    rows.decorate(item(5));
    await flush();
    expect(asked('get_file_tags')).toEqual([[5], [5]]);
    expect(asked('get_file_color_labels')).toEqual([[5], [5]]);
  });

  it("keeps a file's fresh marks when the answer to an older question arrives last", async () => {
    const answers: Array<(found: unknown) => void> = [];
    bridge
      .answer('get_file_tags', {})
      .answer('get_file_color_labels', () => new Promise((resolve) => answers.push(resolve)));
    const rows = new RowDecorations();
    rows.decorate(item(7));
    await flush();
    rows.invalidateLabels([7]);
    await flush();
    answers[1]({ '7': { id: 2, name: 'Blue', colorKey: 'blue' } });
    answers[0]({});
    await flush();
    const drawn = rows.decorate(item(7));
    expect(drawn?.type === 'file' && drawn.file.colorLabel?.name).toBe('Blue');
    expect(asked('get_file_color_labels')).toEqual([[7], [7]]);
  });
});
