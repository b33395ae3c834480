import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { extensionOf, previewKind } from '$lib/preview/kinds';
import type { PreviewFileInfo } from '$lib/preview/types';

import { bridge } from '../../test/fakeBridge';
import { PREVIEW_LOAD_DELAY_MS, PreviewStore } from './preview.svelte';

const MiB = 1024 * 1024;

function info(fileId: number, name: string, extra: Partial<PreviewFileInfo> = {}): PreviewFileInfo {
  return {
    fileId,
    name,
    extension: extensionOf(name),
    path: `/data/${name}`,
    size: 10,
    modifiedAt: 0,
    category: previewKind(name),
    isCloud: false,
    sourceId: 0,
    remoteId: null,
    archiveId: null,
    ...extra,
  };
}

const remote = (fileId: number, name: string, size = 10) =>
  info(fileId, name, { isCloud: true, sourceId: 4, remoteId: `r${fileId}`, size, path: `/remote/${name}` });

const settle = () => vi.advanceTimersByTimeAsync(PREVIEW_LOAD_DELAY_MS);
const sent = (command: string) => bridge.calls.filter((c) => c.command === command);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('loading a preview', () => {
  it('waits for the selection to settle and loads only the file stopped on', async () => {
    bridge.answer('read_text_file_preview', ({ path }) => ({
      content: `text of ${path}`,
      truncated: false,
      totalSize: 9,
    }));
    const store = new PreviewStore();
    for (let i = 1; i <= 10; i++) {
      store.setFile(info(i, `f${i}.py`));
      await vi.advanceTimersByTimeAsync(PREVIEW_LOAD_DELAY_MS - 10);
    }
    expect(bridge.calls).toEqual([]);
    expect(store.isLoading).toBe(true);
    await settle();
    expect(sent('read_text_file_preview').map((c) => c.args)).toEqual([{ path: '/data/f10.py' }]);
    expect(store.content).toMatchObject({ fileId: 10, textContent: 'text of /data/f10.py', language: 'python' });
    expect(store.isLoading).toBe(false);
  });

  it('does not reload the file it shows', async () => {
    bridge.answer('read_text_file_preview', { content: 'x', truncated: false, totalSize: 1 });
    const store = new PreviewStore();
    store.setFile(info(1, 'a.txt'));
    await settle();
    store.setFile(info(1, 'a.txt'));
    await settle();
    expect(sent('read_text_file_preview')).toHaveLength(1);
    expect(store.content).toMatchObject({ fileId: 1, textContent: 'x' });
    // A multiple selection forgets the file, so choosing it again loads it.
    store.setMultiSelection([
      { sizeBytes: 1, type: 'TXT' },
      { sizeBytes: 2, type: 'TXT' },
    ]);
    store.setFile(info(1, 'a.txt'));
    expect(store.multiSelectionSummary).toBeNull();
    await settle();
    expect(sent('read_text_file_preview')).toHaveLength(2);
    // Renamed, the same file is read from its new path under its new name.
    store.setFile(info(1, 'b.txt'));
    await settle();
    expect(sent('read_text_file_preview').at(-1)?.args).toEqual({ path: '/data/b.txt' });
    expect(store.currentFile?.name).toBe('b.txt');
  });

  it('drops the late answer of a load a newer selection overtook', async () => {
    let finishFirst!: (v: unknown) => void;
    bridge.answer('read_text_file_preview', ({ path }) =>
      path === '/data/slow.txt'
        ? new Promise((done) => (finishFirst = done))
        : { content: 'fast', truncated: false, totalSize: 4 },
    );
    const store = new PreviewStore();
    store.setFile(info(1, 'slow.txt'));
    await settle();
    store.setFile(info(2, 'fast.txt'));
    await settle();
    finishFirst({ content: 'slow', truncated: false, totalSize: 4 });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.content).toMatchObject({ fileId: 2, textContent: 'fast' });
    expect(store.currentFile?.fileId).toBe(2);
  });

  it('clearing cancels a pending load', async () => {
    bridge.answer('read_text_file_preview', { content: 'x', truncated: false, totalSize: 1 });
    const store = new PreviewStore();
    store.setFile(info(1, 'a.txt'));
    store.clearPreview();
    await settle();
    expect(bridge.calls).toEqual([]);
    expect(store).toMatchObject({ currentFile: null, content: null, isLoading: false, error: null });
  });

  it.each([
    ['a missing file', 'read_text_file_preview', 'Path not found: /data/a.txt', 'a.txt', 'File no longer accessible'],
    [
      'another failure',
      'extract_spreadsheet_preview',
      'Cannot preview spreadsheet: limit 5 MiB',
      'a.xls',
      'Cannot preview spreadsheet: limit 5 MiB',
    ],
  ])('shows %s as an error', async (_what, command, failure, name, text) => {
    bridge.fail(command as 'read_text_file_preview', failure);
    const store = new PreviewStore();
    store.setFile(info(1, name));
    await settle();
    expect(store.error).toBe(text);
    expect(store.content).toBeNull();
    expect(store.isLoading).toBe(false);
  });

  it.each([
    ['extract_enriched_document_text', 'big.docx'],
    ['extract_presentation_text', 'big.pptx'],
    ['extract_spreadsheet_preview', 'big.xlsx'],
  ])('an office file too large for %s shows the system thumbnail', async (command, name) => {
    bridge.fail(command as 'extract_enriched_document_text', 'File is too large to preview (60 MiB)');
    bridge.answer('generate_shell_thumbnail', { thumbnailPath: '/cache/thumb.png' });
    const store = new PreviewStore();
    store.setFile(info(1, name));
    await settle();
    expect(store.error).toBeNull();
    expect(store.content).toMatchObject({
      category: 'unsupported',
      shellThumbnailUrl: expect.stringContaining('thumb.png'),
    });
    expect(sent('generate_shell_thumbnail')[0].args).toEqual({ path: `/data/${name}`, maxSize: 512 });
  });

  it('a file without a thumbnail gets the file card, not an error', async () => {
    bridge.fail('generate_shell_thumbnail', 'vistrel timed out');
    const store = new PreviewStore();
    store.setFile(info(1, 'photo.HEIC'));
    await settle();
    expect(store.error).toBeNull();
    expect(store.content).toEqual({ fileId: 1, category: 'unsupported', shellThumbnailUrl: null });
  });

  it('reads nothing for a member of an archive', async () => {
    const store = new PreviewStore();
    store.setFile(info(5, 'inner.txt', { archiveId: 3 }));
    await settle();
    expect(bridge.calls).toEqual([]);
    expect(store.content).toEqual({ fileId: 5, category: 'unsupported' });
  });

  it('lists an archive by its own id', async () => {
    bridge.answer('get_archive_contents', []);
    const store = new PreviewStore();
    store.setFile(info(8, 'backup.tar.gz'));
    await settle();
    expect(sent('get_archive_contents')[0].args).toEqual({ archiveId: 8 });
    expect(store.content).toMatchObject({ category: 'archive', archiveContents: [] });
  });
});

describe('remote files', () => {
  it('a remote file without a remote id is unavailable offline', async () => {
    const store = new PreviewStore();
    store.setFile(info(1, 'a.pdf', { isCloud: true, sourceId: 4 }));
    await settle();
    expect(store.error).toBe('File unavailable offline');
    expect(bridge.calls).toEqual([]);
  });

  it('copies a remote file once and previews the copy', async () => {
    bridge.answer('download_cloud_file_for_preview', ({ remoteId }) => `/tmp/quillmoor/${remoteId}.pdf`);
    const store = new PreviewStore();
    store.setFile(remote(1, 'a.pdf'));
    await settle();
    store.setFile(remote(2, 'b.pdf'));
    await settle();
    store.setFile(remote(1, 'a.pdf'));
    await settle();
    expect(sent('download_cloud_file_for_preview').map((c) => c.args)).toEqual([
      { sourceId: 4, remoteId: 'r1', fileName: 'a.pdf', size: 10, modifiedAt: 0 },
      { sourceId: 4, remoteId: 'r2', fileName: 'b.pdf', size: 10, modifiedAt: 0 },
    ]);
    expect(store.content?.assetUrl).toContain(encodeURIComponent('/tmp/quillmoor/r1.pdf'));
  });

  it('a file rewritten on the server is copied and read again, and the old copy deleted', async () => {
    bridge.answer(
      'download_cloud_file_for_preview',
      ({ remoteId, modifiedAt }) => `/tmp/quillmoor/${remoteId}-${modifiedAt}.txt`,
    );
    bridge.answer('read_text_file_preview', ({ path }) => ({
      content: `text of ${path}`,
      truncated: false,
      totalSize: 9,
    }));
    bridge.answer('cleanup_preview_temp_files', 1);
    const store = new PreviewStore();
    store.setFile(remote(1, 'a.txt'));
    await settle();
    // The same size, a new time; then a new size at that time.
    for (const version of [{ modifiedAt: 50 }, { modifiedAt: 50, size: 12 }]) {
      store.setFile({ ...remote(1, 'a.txt'), ...version });
      await settle();
    }
    expect(sent('download_cloud_file_for_preview').map((c) => [c.args.size, c.args.modifiedAt])).toEqual([
      [10, 0],
      [10, 50],
      [12, 50],
    ]);
    expect(sent('cleanup_preview_temp_files').map((c) => c.args)).toEqual([
      { paths: ['/tmp/quillmoor/r1-0.txt'] },
      { paths: ['/tmp/quillmoor/r1-50.txt'] },
    ]);
    expect(store.content?.textContent).toBe('text of /tmp/quillmoor/r1-50.txt');
    expect(store.getCacheTempPaths()).toEqual(['/tmp/quillmoor/r1-50.txt']);
  });

  it('five 30 MiB copies delete the oldest once the cache passes 100 MiB', async () => {
    bridge.answer('download_cloud_file_for_preview', ({ remoteId }) => `/tmp/quillmoor/${remoteId}.pdf`);
    bridge.answer('cleanup_preview_temp_files', 1);
    const store = new PreviewStore();
    for (let i = 1; i <= 5; i++) {
      store.setFile(remote(i, `p${i}.pdf`, 30 * MiB));
      await settle();
    }
    expect(sent('cleanup_preview_temp_files').map((c) => c.args)).toEqual([
      { paths: ['/tmp/quillmoor/r1.pdf'] },
      { paths: ['/tmp/quillmoor/r2.pdf'] },
    ]);
    expect(store.totalCacheSize).toBe(90 * MiB);
    expect(store.getCacheTempPaths()).toHaveLength(3);
  });

  it('a download overtaken by a newer selection leaves the preview alone', async () => {
    let finish!: (path: string) => void;
    bridge.answer('download_cloud_file_for_preview', () => new Promise((done) => (finish = done)));
    const store = new PreviewStore();
    store.setFile(remote(1, 'a.pdf'));
    await settle();
    store.setMultiSelection([{ sizeBytes: 3, type: 'PDF' }]);
    finish('/tmp/quillmoor/r1.pdf');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.content).toBeNull();
    expect(store.error).toBeNull();
    expect(store.multiSelectionSummary).toMatchObject({ count: 1 });
  });
});
