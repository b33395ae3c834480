import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { IndexedFile } from '$lib/bridge';
import ColorLabelSection from '$lib/menus/ColorLabelSection.svelte';
import { archiveDialog } from '$lib/operations/archiveDialog.svelte';
import { colorLabels } from '$lib/state/colorLabels.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { bridge } from '../../test/fakeBridge';
import { indexedFile } from '../../test/listingFixtures';

import { deleteConfirmStore } from '$lib/operations/deleteConfirm.svelte';

import ArchiveContentsDialog from './ArchiveContentsDialog.svelte';
import DeleteConfirmDialog from './DeleteConfirmDialog.svelte';
import NewFolderDialog from './NewFolderDialog.svelte';

afterEach(() => {
  archiveDialog.closeDialog();
  vi.restoreAllMocks();
});

const member = (id: number, archivePath: string, size: number): IndexedFile => ({
  ...indexedFile(id, archivePath),
  archivePath,
  size,
});
const zip = { id: 5, name: 'photos.zip', path: '/d/photos.zip', sizeFormatted: '2.0 KB' };

describe('the delete confirmation', () => {
  it('says a share deletes for good, and Enter deletes even while a row that keeps its keys has the focus', async () => {
    render(DeleteConfirmDialog);
    const row = document.body.appendChild(document.createElement('div'));
    row.tabIndex = 0;
    const rowKeys = vi.fn((e: KeyboardEvent) => e.stopPropagation());
    row.addEventListener('keydown', rowKeys);
    row.focus();
    const asked = deleteConfirmStore.requestConfirmation({
      files: ['notes.txt'],
      folders: [],
      fate: { kind: 'permanent', where: 'WebDAV share' },
    });
    flushSync();
    expect(screen.getByRole('heading').textContent?.trim()).toBe('Delete "notes.txt"?');
    expect(screen.getByTestId('delete-confirm-dialog').textContent).toContain(
      'This file will be deleted permanently from the WebDAV share.',
    );
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(await asked).toBe(true);
    expect(rowKeys).not.toHaveBeenCalled();
    row.remove();
  });
});

describe('the archive contents dialog', () => {
  it.each([
    ['one member', [member(1, 'a.txt', 10)], '• 1 file', false],
    ['no members', [], 'Archive is empty', true],
  ])('with %s', async (_what, members, text, disabled) => {
    bridge.answer('get_archive_contents', members);
    render(ArchiveContentsDialog);
    archiveDialog.openDialog(zip);
    await vi.waitFor(() => expect(document.body.textContent).toContain(text));
    expect((screen.getByTestId('archive-extract-all') as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('a failed listing keeps Extract All off; a missing archive keeps the dialog open', async () => {
    bridge.fail('get_archive_contents', 'Archive is corrupted');
    render(ArchiveContentsDialog);
    archiveDialog.openDialog(zip);
    await vi.waitFor(() => expect(document.body.textContent).toContain('Failed to load archive contents'));
    expect((screen.getByTestId('archive-extract-all') as HTMLButtonElement).disabled).toBe(true);
    archiveDialog.closeDialog();

    const error = vi.spyOn(toasts, 'error');
    bridge
      .answer('get_archive_contents', [member(1, 'a.txt', 10)])
      .answer('extract_archive', { type: 'ArchiveNotFound', archive_path: zip.path });
    archiveDialog.openDialog(zip);
    await vi.waitFor(() =>
      expect((screen.getByTestId('archive-extract-all') as HTMLButtonElement).disabled).toBe(false),
    );
    await userEvent.click(screen.getByTestId('archive-extract-all'));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Archive file not found'));
    expect(archiveDialog.open).toBe(true);
  });

  it('a successful extraction refreshes through the page and closes', async () => {
    const refreshed = vi.fn();
    archiveDialog.setOnExtracted(refreshed);
    bridge
      .answer('get_archive_contents', [member(1, 'a.txt', 10)])
      .answer('extract_archive', { type: 'Success', files_extracted: 1, destination_path: '/d/photos' });
    render(ArchiveContentsDialog);
    archiveDialog.openDialog(zip);
    await vi.waitFor(() =>
      expect((screen.getByTestId('archive-extract-all') as HTMLButtonElement).disabled).toBe(false),
    );
    await userEvent.click(screen.getByTestId('archive-extract-all'));
    await vi.waitFor(() => expect(archiveDialog.open).toBe(false));
    expect(refreshed).toHaveBeenCalled();
    archiveDialog.setOnExtracted(null);
  });
});

describe('the New Folder dialog', () => {
  it('refuses "a:b", keeps itself open with a refusal of the creation, and creates the trimmed name', async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn().mockResolvedValueOnce('A folder named "Reports" already exists').mockResolvedValue(null);
    render(NewFolderDialog, { open: true, parentPath: '/data/Library/in', onConfirm });
    const input = screen.getByTestId('new-folder-input') as HTMLInputElement;
    // The whole name is selected 50 ms after opening; typing starts after that.
    await vi.waitFor(() =>
      expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['New Folder', 0, 10]),
    );
    expect(document.body.textContent).toContain('in in');
    await user.clear(input);
    await user.type(input, 'a:b{Enter}');
    expect(screen.getByTestId('new-folder-error').textContent).toBe("Folder name cannot contain ':'");
    expect(onConfirm).not.toHaveBeenCalled();
    await user.clear(input);
    await user.type(input, '  Reports  ');
    await user.click(screen.getByTestId('new-folder-confirm'));
    expect(onConfirm).toHaveBeenCalledWith('Reports');
    await vi.waitFor(() =>
      expect(screen.getByTestId('new-folder-error').textContent).toBe('A folder named "Reports" already exists'),
    );
    expect(screen.getByTestId('new-folder-dialog')).toBeTruthy();
    await user.clear(input);
    await user.type(input, 'Reports 2{Enter}');
    await vi.waitFor(() => expect(screen.queryByTestId('new-folder-dialog')).toBeNull());
    expect(onConfirm).toHaveBeenLastCalledWith('Reports 2');
  });
});

describe('the colour labels of a file menu', () => {
  const labels = [
    { id: 1, name: 'Hot', colorKey: 'red' as const, sortOrder: 0, createdAt: 0 },
    { id: 2, name: 'Cold', colorKey: 'blue' as const, sortOrder: 1, createdAt: 0 },
  ];

  it('a label every file carries is cleared from all of them; another is given to all', async () => {
    bridge
      .answer('get_color_labels', labels)
      .answer('get_file_color_labels', { 1: labels[0], 2: labels[0] })
      .answer('clear_file_color_label', null)
      .answer('set_file_color_label', null);
    await colorLabels.loadLabels();
    const after = vi.fn();
    render(ColorLabelSection, { fileIds: [1, 2], onAssignmentChanged: vi.fn(), onAfterAction: after });
    expect(document.body.textContent).toContain('Label 2 files');
    const rows = () => screen.getAllByTestId('color-label-picker-row');
    await vi.waitFor(() => expect(rows()[0].querySelector('svg')).not.toBeNull());
    await userEvent.click(rows()[0]);
    await vi.waitFor(() => expect(after).toHaveBeenCalledTimes(1));
    expect(bridge.calls.find((c) => c.command === 'clear_file_color_label')?.args).toEqual({ fileIds: [1, 2] });
    await userEvent.click(rows()[1]);
    await vi.waitFor(() => expect(after).toHaveBeenCalledTimes(2));
    expect(bridge.calls.find((c) => c.command === 'set_file_color_label')?.args).toEqual({
      fileIds: [1, 2],
      labelId: 2,
    });
  });

  it('creating a label without a name says it is required', async () => {
    const error = vi.spyOn(toasts, 'error');
    bridge.answer('get_color_labels', labels).answer('get_file_color_labels', {});
    await colorLabels.loadLabels();
    render(ColorLabelSection, { fileIds: [1], onAssignmentChanged: vi.fn(), onAfterAction: vi.fn() });
    await userEvent.click(screen.getByTestId('color-label-new'));
    flushSync();
    await userEvent.type(screen.getByPlaceholderText('Label name'), '   {Enter}');
    expect(error).toHaveBeenCalledWith('Label name is required');
    expect(bridge.commands()).not.toContain('create_color_label');
  });
});
