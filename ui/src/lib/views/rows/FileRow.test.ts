import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';

import { displayFileFor } from '$lib/listing/displayRows';

import { Deferred, indexedFile } from '../../../test/listingFixtures';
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

describe('the kind under a file name', () => {
  it('is the upper-case extension, for an archive member as for any file', () => {
    const cases = [
      [indexedFile(1, 'notes.txt'), 'TXT'],
      [{ ...indexedFile(2, 'README.txt'), archiveId: 9, archivePath: 'README.txt' }, 'TXT'],
      [{ ...indexedFile(3, 'a.PDF'), archiveId: 9, archivePath: 'docs/a.PDF' }, 'PDF'],
      [{ ...indexedFile(4, 'Makefile'), extension: null }, 'FILE'],
    ] as const;
    for (const [file, kind] of cases) {
      render(FileRow, {
        index: 0,
        selectionKey: `file:${file.id}`,
        isSelected: false,
        onopen: async () => null,
        file: displayFileFor(file),
      });
      expect(screen.getByTestId('row-kind').textContent).toBe(kind);
      cleanup();
    }
  });
});

describe('the tag chips of a file row', () => {
  it.each([
    { count: 2, chips: ['t1', 't2'], more: null },
    { count: 3, chips: ['t1', 't2', 't3'], more: null },
    { count: 5, chips: ['t1', 't2', 't3'], more: '+2' },
  ])('with $count tags shows $chips and $more', ({ count, chips, more }) => {
    const tags = Array.from({ length: count }, (_, i) => ({ id: i + 1, name: `t${i + 1}` }));
    render(FileRow, {
      index: 0,
      selectionKey: 'file:1',
      isSelected: false,
      onopen: async () => null,
      file: { ...displayFileFor(indexedFile(1, 'a.txt')), tags },
    });
    expect(screen.getAllByTestId('row-tag').map((t) => t.textContent)).toEqual(chips);
    expect(screen.queryByTestId('row-tag-more')?.textContent ?? null).toBe(more);
  });
});
