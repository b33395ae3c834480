import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ConflictInfo } from '$lib/bridge';
import { conflictStore, crossSourceStore } from '$lib/state/conflicts.svelte';

import ConflictDialog from './ConflictDialog.svelte';
import CrossSourceDialog from './CrossSourceDialog.svelte';

// Recorded answers of a copy command that met existing names.
const file = (name: string, overrides: Partial<ConflictInfo> = {}): ConflictInfo => ({
  sourcePath: `/home/u/src/${name}`,
  destinationPath: `/home/u/dst/${name}`,
  sourceSize: 1536,
  sourceModified: 1709460000,
  destinationSize: 512,
  destinationModified: 1709370000,
  isFolder: false,
  canReplace: true,
  ...overrides,
});
const folder = (name: string) => file(name, { isFolder: true, sourceSize: 0, destinationSize: 0 });

const title = () => screen.getByRole('heading').textContent?.replace(/\s+/g, ' ').trim();
const button = (name: string) => screen.queryByRole('button', { name });

afterEach(() => {
  conflictStore.cancel();
  crossSourceStore.cancel();
});

describe('the name-conflict dialog', () => {
  it('walks three conflicts; the check box applies a choice to the rest', async () => {
    const user = userEvent.setup();
    render(ConflictDialog);
    const answer = conflictStore.requestResolution([file('a.txt'), file('b.txt'), file('c.txt')]);
    flushSync();
    expect(title()).toBe('File Already Exists (1 of 3)');
    expect(screen.getByText('Apply to remaining 2 conflicts')).toBeTruthy();
    await user.click(button('Keep Both')!);
    expect(title()).toBe('File Already Exists (2 of 3)');
    await user.click(screen.getByRole('checkbox', { name: 'Apply to remaining 1 conflict' }));
    await user.click(button('Skip')!);
    expect(await answer).toEqual({
      '/home/u/src/a.txt': 'keep_both',
      '/home/u/src/b.txt': 'skip',
      '/home/u/src/c.txt': 'skip',
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('takes the focus from the list when it opens, named by its title, and gives it back', async () => {
    const user = userEvent.setup();
    const list = document.body.appendChild(document.createElement('div'));
    list.tabIndex = -1;
    list.focus();
    render(ConflictDialog);
    const answer = conflictStore.requestResolution([file('a.txt')]);
    flushSync();
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'File Already Exists' }));
    await user.keyboard('{Tab}');
    expect(document.activeElement?.closest('[role="dialog"]')).not.toBeNull();
    await user.click(button('Skip')!);
    await answer;
    flushSync();
    expect(document.activeElement).toBe(list);
    list.remove();
  });

  it('shows both files with name, size and date, and all four buttons in order', () => {
    render(ConflictDialog);
    conflictStore.requestResolution([file('report.pdf')]);
    flushSync();
    const source = screen.getByTestId('conflict-source').textContent!;
    expect(source).toContain('report.pdf');
    expect(source).toContain('Size: 1.5 KB');
    expect(source).toMatch(/Modified: .*2024/);
    expect(screen.getByTestId('conflict-destination').textContent).toContain('Size: 512 B');
    expect(screen.getByText('A file with this name already exists in the destination.')).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel', 'Skip', 'Keep Both', 'Replace']);
    expect(button('Replace')!.classList.contains('primary')).toBe(true);
  });

  it('a single folder conflict: no position, no check box, the folder text, no size or date', () => {
    render(ConflictDialog);
    conflictStore.requestResolution([folder('Photos')]);
    flushSync();
    expect(title()).toBe('Folder Already Exists');
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByRole('dialog').textContent!.replace(/\s+/g, ' ')).toContain(
      'A folder with this name already exists in the destination. Replace merges into it, overwriting files of the same name and leaving its other contents alone.',
    );
    expect(screen.getByText('Replace', { selector: 'strong' })).toBeTruthy();
    expect(screen.getByTestId('conflict-source').textContent).not.toContain('Size');
  });

  it('offers no Replace when the destination is the item being copied', () => {
    render(ConflictDialog);
    conflictStore.requestResolution([file('same.txt', { canReplace: false })]);
    flushSync();
    expect(button('Replace')).toBeNull();
    expect(button('Keep Both')!.classList.contains('primary')).toBe(true);
    expect(screen.getByRole('dialog').textContent).toContain(
      'A file with this name is already at the destination, and it is the one you are copying',
    );
  });

  it.each([
    ['Cancel', (user: ReturnType<typeof userEvent.setup>) => user.click(button('Cancel')!)],
    ['Escape', (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    [
      'a click outside',
      async () => {
        const layer = screen.getByRole('dialog').parentElement!;
        await fireEvent.mouseDown(layer);
        await fireEvent.click(layer);
      },
    ],
  ])('%s on the second of three resolves with nothing', async (_, act) => {
    const user = userEvent.setup();
    render(ConflictDialog);
    const answer = conflictStore.requestResolution([file('a'), file('b'), file('c')]);
    flushSync();
    await user.click(button('Replace')!);
    await act(user);
    expect(await answer).toBeNull();
  });

  it('asks nothing for an empty list', async () => {
    render(ConflictDialog);
    expect(await conflictStore.requestResolution([])).toEqual({});
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('starts a new request at its first conflict with the check box cleared', async () => {
    const user = userEvent.setup();
    render(ConflictDialog);
    conflictStore.requestResolution([file('a'), file('b'), file('c')]);
    flushSync();
    await user.click(button('Skip')!);
    await user.click(screen.getByRole('checkbox'));
    conflictStore.cancel();
    conflictStore.requestResolution([file('x'), file('y')]);
    flushSync();
    expect(title()).toBe('File Already Exists (1 of 2)');
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
  });
});

describe('the cross-source confirmation', () => {
  it.each([
    [
      { sourceNames: ['Dropbox', 'OneDrive'], destinationType: 'local', destinationName: 'Documents', fileCount: 1 },
      "You're about to move 1 file from multiple sources to Documents. They will be placed in this folder on your computer and removed from where they are now.",
    ],
    [
      { sourceNames: ['Pictures'], destinationType: 'cloud', destinationName: 'Dropbox', fileCount: 4 },
      "You're about to move 4 files from Pictures to Dropbox. They will be uploaded to the cloud drive and removed from where they are now.",
    ],
    [
      { sourceNames: [], destinationType: 'network', destinationName: 'NAS', fileCount: 2 },
      "You're about to move 2 files from source to NAS. They will be uploaded to the share and removed from where they are now.",
    ],
    [
      { sourceNames: ['Work'], destinationType: 'network', destinationName: '/inbox', fileCount: 0, folderCount: 1 },
      "You're about to move 1 folder from Work to /inbox. They will be uploaded to the share and removed from where they are now.",
    ],
  ] as const)('words the question %#', (question, text) => {
    render(CrossSourceDialog);
    crossSourceStore.requestConfirmation({ ...question, sourceNames: [...question.sourceNames] });
    flushSync();
    expect(screen.getByRole('heading').textContent).toBe('Move Between Sources?');
    expect(screen.getByRole('dialog').querySelector('p')!.textContent!.replace(/\s+/g, ' ').trim()).toBe(text);
  });

  it('Enter confirms even while a row that keeps its keys has the focus, and the row never sees it', async () => {
    render(CrossSourceDialog);
    const row = document.body.appendChild(document.createElement('div'));
    row.tabIndex = 0;
    const rowKeys = vi.fn((e: KeyboardEvent) => e.stopPropagation());
    row.addEventListener('keydown', rowKeys);
    row.focus();
    const asked = crossSourceStore.requestConfirmation({
      sourceNames: ['A'],
      destinationType: 'network',
      destinationName: '/in',
      fileCount: 1,
    });
    flushSync();
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(await asked).toBe(true);
    expect(rowKeys).not.toHaveBeenCalled();
    row.remove();
  });

  it('Enter anywhere confirms; Move confirms; Cancel and Escape refuse', async () => {
    const user = userEvent.setup();
    render(CrossSourceDialog);
    const q = { sourceNames: ['A'], destinationType: 'local' as const, destinationName: 'B', fileCount: 1 };
    const byEnter = crossSourceStore.requestConfirmation(q);
    flushSync();
    const enter = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
    window.dispatchEvent(enter);
    expect(await byEnter).toBe(true);
    expect(enter.defaultPrevented).toBe(true);
    const byMove = crossSourceStore.requestConfirmation(q);
    flushSync();
    await user.click(button('Move')!);
    expect(await byMove).toBe(true);
    const byCancel = crossSourceStore.requestConfirmation(q);
    flushSync();
    await user.click(button('Cancel')!);
    expect(await byCancel).toBe(false);
    const byEscape = crossSourceStore.requestConfirmation(q);
    flushSync();
    await user.keyboard('{Escape}');
    expect(await byEscape).toBe(false);
  });
});
