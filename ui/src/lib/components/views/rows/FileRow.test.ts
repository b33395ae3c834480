import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';

import { displayFileFor } from '$lib/listing/displayRows';

import { Deferred, indexedFile } from '../../../../test/listingFixtures';
import FileRow from './FileRow.svelte';

afterEach(cleanup);

describe('a file row drawn for another file as the list scrolls', () => {
  it('shows the opening and its failure only on the file they belong to', async () => {
    const a = displayFileFor(indexedFile(1, 'a.txt'));
    const b = displayFileFor(indexedFile(2, 'b.txt'));
    const opened = new Deferred<string | null>();
    const props = { index: 0, selectionKey: 'file:1', isSelected: false, onopen: () => opened.promise };
    const { rerender } = render(FileRow, { ...props, file: a });
    const row = () => screen.getByTestId('file-row');

    await fireEvent.dblClick(row());
    expect(row().classList.contains('dimmed')).toBe(true);
    await rerender({ ...props, file: b });
    expect(row().classList.contains('dimmed')).toBe(false);

    opened.resolve('No application opens this file');
    await rerender({ ...props, file: a });
    expect((await screen.findByTestId('row-open-error')).textContent).toBe('No application opens this file');
    await rerender({ ...props, file: b });
    expect(screen.queryByTestId('row-open-error')).toBeNull();
    expect(screen.getByTestId('row-name').textContent).toBe('b.txt');
  });
});
