import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';

import FolderPicker from './FolderPicker.svelte';

const ROOT = '/Users/me/Photos';
const TREE: Record<string, string[]> = {
  [ROOT]: ['2023', '2024'],
  [`${ROOT}/2024`]: ['May'],
  [`${ROOT}/2024/May`]: [],
};

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('get_folder_contents', (args) => {
    const subfolders = TREE[args.folderPath as string];
    return subfolders ? { files: [], subfolders, bundles: [] } : Promise.reject('Folder not found in catalogue');
  });
});
afterEach(cleanup);

const crumbs = () =>
  [...screen.getByLabelText('Folder path').querySelectorAll('button')].map((b) => [b.textContent?.trim(), b.disabled]);

function open(onSelect = vi.fn()) {
  render(FolderPicker, { open: true, sourceId: 3, rootPath: ROOT, onSelect });
  return onSelect;
}

it('browses from the root by double clicks and back by the breadcrumb', async () => {
  open();
  await screen.findByText('2024');
  expect(crumbs()).toEqual([['Photos', true]]);
  expect(bridge.calls[0].args).toEqual({ sourceId: 3, folderPath: ROOT, sortBy: 'name', sortDir: 'asc' });

  await fireEvent.dblClick(screen.getByText('2024'));
  await screen.findByText('May');
  expect(crumbs()).toEqual([
    ['Photos', false],
    ['2024', true],
  ]);
  await fireEvent.dblClick(screen.getByText('May'));
  await screen.findByText('No subfolders in this folder');
  expect(screen.getByText('You can select this folder as a filter')).toBeTruthy();

  await userEvent.click(screen.getByText('2024'));
  await screen.findByText('May');
  await userEvent.click(screen.getByText('Photos'));
  await screen.findByText('2023');
});

it.each([
  { clicks: [] as string[], chosen: ROOT },
  { clicks: ['2024'], chosen: `${ROOT}/2024` },
  { clicks: ['2024', '2024'], chosen: ROOT },
  { clicks: ['2023', '2024'], chosen: `${ROOT}/2024` },
])('after clicking $clicks it selects $chosen', async ({ clicks, chosen }) => {
  const onSelect = open();
  await screen.findByText('2024');
  for (const name of clicks) await userEvent.click(screen.getByText(name));
  await userEvent.click(screen.getByTestId('folder-picker-select'));
  expect(onSelect).toHaveBeenCalledWith(chosen);
  await waitFor(() => expect(screen.queryByTestId('folder-picker')).toBeNull());
});

it('shows a listing failure and loads the same folder again on "Try again"', async () => {
  bridge.fail('get_folder_contents', 'Connection pool error');
  open();
  await screen.findByText('Connection pool error');
  bridge.answer('get_folder_contents', { files: [], subfolders: ['2024'], bundles: [] });
  await userEvent.click(screen.getByText('Try again'));
  await screen.findByText('2024');
  expect(bridge.calls.map((c) => c.args.folderPath)).toEqual([ROOT, ROOT]);
});
