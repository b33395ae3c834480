import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { tagStore } from '$lib/state/tags.svelte';
import { bridge } from '../../test/fakeBridge';

import TagPicker from './TagPicker.svelte';

describe('the tag picker popover', () => {
  it('keeps its arrow keys and Escape once a row has been clicked', async () => {
    const user = userEvent.setup();
    const tags = ['Alpha', 'Beta', 'Gamma'].map((name, i) => ({ id: i + 1, name, createdAt: 0 }));
    bridge.answer('get_tags', tags).answer('get_file_tags', {}).answer('apply_tags', null);
    await tagStore.loadTags();
    const onClose = vi.fn();
    render(TagPicker, { fileIds: [10], anchorX: 0, anchorY: 0, onTagsChanged: vi.fn(), onClose });
    const rows = () => screen.getAllByTestId('tag-picker-row');
    await vi.waitFor(() => expect(rows()).toHaveLength(3));
    await user.click(rows()[0]);
    expect(document.activeElement).toBe(rows()[0]);
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(rows().map((r) => r.getAttribute('aria-selected'))).toEqual(['false', 'false', 'true']);
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('tags both files from the dashed state, then untags both; Enter creates a new tag', async () => {
    const user = userEvent.setup();
    const tagged = new Map<number, number[]>([[10, [1]]]);
    const urgent = { id: 1, name: 'Urgent', createdAt: 0 };
    bridge
      .answer('get_tags', [urgent])
      .answer('get_file_tags', (args) =>
        Object.fromEntries(
          (args.fileIds as number[]).map((id) => [
            id,
            (tagged.get(id) ?? []).map((t) => (t === 1 ? urgent : { id: t, name: 'urgent2' })),
          ]),
        ),
      )
      .answer('apply_tags', (args) => {
        for (const id of args.fileIds as number[])
          tagged.set(id, [...new Set([...(tagged.get(id) ?? []), ...(args.tagIds as number[])])]);
        return null;
      })
      .answer('remove_tags', (args) => {
        for (const id of args.fileIds as number[])
          tagged.set(
            id,
            (tagged.get(id) ?? []).filter((t) => !(args.tagIds as number[]).includes(t)),
          );
        return null;
      })
      .answer('create_tag', { id: 2, name: 'urgent2', createdAt: 0 });
    await tagStore.loadTags();
    const changed = vi.fn();
    render(TagPicker, { fileIds: [10, 11], anchorX: 0, anchorY: 0, onTagsChanged: changed, onClose: vi.fn() });
    const row = () => screen.getAllByTestId('tag-picker-row')[0];
    await vi.waitFor(() => expect(row().dataset.state).toBe('indeterminate'));
    await user.click(row());
    await vi.waitFor(() => expect(row().dataset.state).toBe('checked'));
    expect(bridge.calls.find((c) => c.command === 'apply_tags')?.args).toEqual({ fileIds: [10, 11], tagIds: [1] });
    await user.click(row());
    await vi.waitFor(() => expect(row().dataset.state).toBe('unchecked'));
    expect(changed).toHaveBeenCalledTimes(2);

    const search = screen.getByTestId('tag-picker-search');
    await user.type(search, 'urgent');
    expect(screen.queryByTestId('tag-picker-create')).toBeNull();
    await user.type(search, '2');
    expect(screen.getByTestId('tag-picker-create').textContent).toBe('Create "urgent2"');
    await user.keyboard('{ArrowUp}{ArrowUp}{ArrowDown}{Enter}');
    await vi.waitFor(() => expect((search as HTMLInputElement).value).toBe(''));
    expect(bridge.calls.find((c) => c.command === 'create_tag')?.args).toEqual({ name: 'urgent2' });
    expect(bridge.calls.filter((c) => c.command === 'apply_tags').at(-1)?.args).toEqual({
      fileIds: [10, 11],
      tagIds: [2],
    });
  });
});
