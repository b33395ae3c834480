import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';

import { displayFileFor } from '$lib/listing/displayRows';
import { colorLabels } from '$lib/state/colorLabels.svelte';
import { tagStore } from '$lib/state/tags.svelte';

import { bridge } from '../../test/fakeBridge';
import { flush, indexedFile } from '../../test/listingFixtures';
import { RowDecorations } from './rowDecorations.svelte';

const item = (id: number) => ({
  type: 'file' as const,
  file: displayFileFor(indexedFile(id, `f${id}.txt`)),
  fileIndex: id,
});
const labelOf = (rows: RowDecorations, id: number) => {
  const drawn = rows.decorate(item(id));
  return drawn?.type === 'file' ? (drawn.file.colorLabel?.name ?? null) : null;
};

const tagsOf = (rows: RowDecorations, id: number) => {
  const drawn = rows.decorate(item(id));
  return drawn?.type === 'file' ? (drawn.file.tags ?? []).map((t) => t.name) : [];
};

afterEach(() => bridge.reset());

describe('row labels and the label store', () => {
  it('shows a label renamed in the store on rows drawn before, and asks nothing before a change', async () => {
    let name = 'Red';
    bridge
      .answer('get_file_tags', {})
      .answer('get_file_color_labels', () => ({ '4': { id: 1, name, colorKey: 'red' } }))
      .answer('rename_color_label', () => ({
        label: { id: 1, name: 'Urgent', colorKey: 'red', sortOrder: 0, createdAt: 0 },
      }));
    const rows = new RowDecorations();
    const stop = $effect.root(() => rows.followLabelStore());
    flushSync();
    labelOf(rows, 4);
    await flush();
    expect(labelOf(rows, 4)).toBe('Red');
    const asked = () => bridge.commands().filter((c) => c === 'get_file_color_labels').length;
    expect(asked()).toBe(1);

    name = 'Urgent';
    await colorLabels.renameLabel(1, 'Urgent');
    flushSync();
    labelOf(rows, 4);
    await flush();
    expect(labelOf(rows, 4)).toBe('Urgent');
    expect(asked()).toBe(2);
    stop();
  });
});

describe('row tags and the tag store', () => {
  it.each([
    { what: 'a renamed tag', change: () => tagStore.renameTag(1, 'Urgent'), after: ['Urgent', 'Home'] },
    { what: 'a tag merged into another', change: () => tagStore.renameTag(1, 'Home'), after: ['Home'] },
    { what: 'a deleted tag', change: () => tagStore.deleteTag(1), after: ['Home'] },
  ])('shows $what on rows drawn before', async ({ change, after }) => {
    let tags = [
      { id: 1, name: 'Work' },
      { id: 2, name: 'Home' },
    ];
    bridge
      .answer('get_file_color_labels', {})
      .answer('get_file_tags', () => ({ '4': tags }))
      .answer('get_tags', [])
      .answer('rename_tag', () => ({ tag: { id: 1, name: 'x', createdAt: 0 }, merged: false }))
      .answer('delete_tag', null);
    const rows = new RowDecorations();
    const stop = $effect.root(() => rows.followTagStore());
    flushSync();
    tagsOf(rows, 4);
    await flush();
    expect(tagsOf(rows, 4)).toEqual(['Work', 'Home']);

    tags = after.map((name) => ({ id: name === 'Home' ? 2 : 1, name }));
    await change();
    flushSync();
    tagsOf(rows, 4);
    await flush();
    expect(tagsOf(rows, 4)).toEqual(after);
    stop();
  });
});
