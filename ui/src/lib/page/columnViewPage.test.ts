// The column view inside the whole page: the page's keys, the tab bar and
// the history act on the columns the user sees.
import { cleanup, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FolderContents } from '$lib/bridge';
import { tabStore } from '$lib/state/tabs.svelte';
import { setViewMode } from '$lib/state/viewMode.svelte';

import { indexedFile } from '../../test/listingFixtures';
import { resetMainPage, startMainPageWith } from '../../test/mainPageHarness';
import { localSource } from '../../test/sourceFixtures';

// Photos at /data/Photos: each folder lists its subfolders and files.
const TREE: Record<string, { folders: string[]; files: string[] }> = {
  '/data/Photos': { folders: ['Holidays', 'Work'], files: [] },
  '/data/Photos/Holidays': { folders: ['Beach'], files: ['sun.jpg'] },
  '/data/Photos/Holidays/Beach': { folders: [], files: ['sand.jpg', 'wave.jpg'] },
  '/data/Photos/Work': { folders: [], files: ['plan.txt'] },
};
const ids = new Map<string, number>();
const idOf = (path: string) => ids.get(path) ?? (ids.set(path, 100 + ids.size), ids.get(path)!);

function contentsOf(folderPath: string): FolderContents {
  const entry = TREE[folderPath] ?? { folders: [], files: [] };
  const files = entry.files.map((name) =>
    indexedFile(idOf(`${folderPath}/${name}`), name, { path: `${folderPath}/${name}` }),
  );
  return { files, subfolders: entry.folders, cloudSubfolders: [], bundles: [] };
}

async function start() {
  await startMainPageWith({
    list_sources: [localSource(1, 'Photos')],
    get_folder_contents: ({ folderPath }: Record<string, unknown>) => contentsOf(folderPath as string),
  });
}

const tabLabels = () => screen.queryAllByTestId('tab').map((t) => t.textContent?.trim());
const column = (i: number) =>
  screen.getByTestId('column-view').querySelector(`[data-column-index="${i}"]`) as HTMLElement;
const row = (i: number, name: string) =>
  column(i).querySelector(`[data-column-item][data-item-name="${name}"]`) as HTMLElement;
/** Each column's selected rows by name. */
const selectedRows = () =>
  [...screen.getByTestId('column-view').querySelectorAll('[data-column-index]')].map((c) =>
    [...c.querySelectorAll('[data-column-item][data-selected="true"]')].map((r) => r.getAttribute('data-item-name')),
  );

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  await resetMainPage();
});

describe('the column view in the page', () => {
  it('opens at the folder the tab is in, and the tab names the last column', async () => {
    const user = userEvent.setup();
    await start();
    const [holidays] = await screen.findAllByTestId('folder-row');
    await user.dblClick(holidays);
    await waitFor(() => expect(tabLabels()).toEqual(['Photos / Holidays']));
    setViewMode('column');
    await waitFor(() => expect(row(1, 'sun.jpg')).toBeTruthy());
    expect(selectedRows()).toEqual([['Holidays'], []]);

    await user.click(row(1, 'Beach'));
    await waitFor(() => expect(row(2, 'wave.jpg')).toBeTruthy());
    expect(tabLabels()).toEqual(['Photos / Beach']);
    // The tab keeps what each column selects, for its history and the next session.
    await user.click(row(2, 'sand.jpg'));
    await user.click(row(2, 'wave.jpg'));
    await waitFor(() => expect(tabStore.getActiveTabState()?.columnSelections).toEqual([0, 0, 1]));
    await user.click(row(0, 'Work'));
    await waitFor(() => expect(tabLabels()).toEqual(['Photos / Work']));
  });

  it('renames the selected file with F2 in its row', async () => {
    const user = userEvent.setup();
    await start();
    setViewMode('column');
    await waitFor(() => expect(row(0, 'Work')).toBeTruthy());
    await user.click(row(0, 'Work'));
    await waitFor(() => expect(row(1, 'plan.txt')).toBeTruthy());
    await user.click(row(1, 'plan.txt'));
    await user.keyboard('{F2}');
    const field = await waitFor(() => within(column(1)).getByTestId('inline-rename-input') as HTMLInputElement);
    expect(field.value).toBe('plan.txt');
  });

  it('goes back to the columns as they were: the folder selected in each and the file in the preview', async () => {
    const user = userEvent.setup();
    await start();
    setViewMode('column');
    await waitFor(() => expect(row(0, 'Holidays')).toBeTruthy());
    await user.click(row(0, 'Holidays'));
    await waitFor(() => expect(row(1, 'sun.jpg')).toBeTruthy());
    await user.click(row(1, 'sun.jpg'));
    await waitFor(() => expect(screen.queryByTestId('preview-column')).not.toBeNull());
    await user.click(row(0, 'Work'));
    await waitFor(() => expect(row(1, 'plan.txt')).toBeTruthy());

    await user.click(screen.getByTestId('nav-back'));
    await waitFor(() => expect(row(1, 'sun.jpg')).toBeTruthy());
    await waitFor(() => expect(selectedRows()).toEqual([['Holidays'], ['sun.jpg']]));
    await waitFor(() => expect(screen.queryByTestId('preview-column')).not.toBeNull());
  });
});
