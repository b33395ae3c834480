import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';
import { GridMiniatures, MAX_MINIATURES, miniatureKind, type MiniatureFile } from './gridMiniatures.svelte';

const MiB = 1024 * 1024;
const file = (id: number, name: string, extra: Partial<MiniatureFile> = {}): MiniatureFile => ({
  id,
  name,
  path: `/data/${name}`,
  sizeBytes: 100,
  modifiedAt: 5,
  archiveId: null,
  cloudSourceId: null,
  ...extra,
});

const settle = () => vi.advanceTimersByTimeAsync(0);
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('which files get a miniature', () => {
  it.each<[string, MiniatureFile, boolean, string | null]>([
    ['a text file', file(1, 'notes.txt'), false, 'text'],
    ['a 3 MiB csv, which is text', file(1, 'big.csv', { sizeBytes: 3 * MiB }), false, 'text'],
    ['a 3 MiB xlsx', file(1, 'big.xlsx', { sizeBytes: 3 * MiB }), false, 'spreadsheet'],
    ['a 3 MiB xls', file(1, 'big.xls', { sizeBytes: 3 * MiB }), false, null],
    ['an 11 MiB docx', file(1, 'big.docx', { sizeBytes: 11 * MiB }), false, null],
    ['a huge PDF', file(1, 'big.pdf', { sizeBytes: 900 * MiB }), false, 'pdf'],
    ['a file of a cloud view', file(1, 'notes.txt'), true, null],
    ['a remote file', file(1, 'notes.txt', { cloudSourceId: 3 }), false, null],
    ['an archive member', file(1, 'notes.txt', { archiveId: 9 }), false, null],
    ['an image', file(1, 'photo.png'), false, null],
  ])('%s: %s', (_what, f, cloud, kind) => expect(miniatureKind(f, cloud)).toBe(kind));
});

describe('loading miniatures', () => {
  it('runs six loads at once, at most two PDFs, while text keeps loading', async () => {
    const painting: Array<() => void> = [];
    const cache = new GridMiniatures(() => new Promise((done) => painting.push(() => done('blob:page'))));
    const reading: Array<() => void> = [];
    bridge.answer(
      'read_text_file_preview',
      () => new Promise((done) => reading.push(() => done({ content: 'abc', truncated: true, totalSize: 9 }))),
    );
    for (let i = 1; i <= 40; i++) cache.requestThumbnail(file(i, `p${i}.pdf`));
    for (let i = 41; i <= 45; i++) cache.requestThumbnail(file(i, `t${i}.txt`));
    await settle();
    expect(painting).toHaveLength(2);
    expect(reading).toHaveLength(4);
    reading.splice(0).forEach((finish) => finish());
    await settle();
    // The PDFs still wait; the last text file took a freed place.
    expect(painting).toHaveLength(2);
    expect(reading).toHaveLength(1);
    expect(cache.getThumbnail(file(41, 't41.txt'))).toEqual({ status: 'loaded', type: 'text', content: 'abc' });
    painting.shift()!();
    await settle();
    expect(painting).toHaveLength(2);
  });

  it('asks with the small limits and joins slide texts by lines', async () => {
    bridge.answer('extract_presentation_text', {
      slides: [
        {
          slideNumber: 1,
          title: 'Welcome',
          subtitle: null,
          body: [
            { text: '', level: 0 },
            { text: 'point', level: 0 },
          ],
          notes: null,
        },
      ],
      totalSlides: 3,
      truncated: true,
    });
    bridge.answer('extract_spreadsheet_preview', {
      sheetName: 'S',
      headers: ['a'],
      rows: [['1']],
      totalRows: 1,
      totalCols: 1,
      truncated: false,
    });
    bridge.fail('extract_document_text', 'broken zip');
    const cache = new GridMiniatures(async () => 'blob:x');
    cache.requestThumbnail(file(1, 'deck.pptx'));
    cache.requestThumbnail(file(2, 'sheet.ods'));
    cache.requestThumbnail(file(3, 'letter.docx'));
    await settle();
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['extract_presentation_text', { path: '/data/deck.pptx', maxSlides: 1 }],
      ['extract_spreadsheet_preview', { path: '/data/sheet.ods', maxRows: 8, maxCols: 5 }],
      ['extract_document_text', { path: '/data/letter.docx', maxBytes: 500 }],
    ]);
    expect(cache.getThumbnail(file(1, 'deck.pptx'))).toMatchObject({ content: 'Welcome\npoint' });
    expect(cache.getThumbnail(file(2, 'sheet.ods'))).toMatchObject({ headers: ['a'], rows: [['1']] });
    expect(cache.getThumbnail(file(3, 'letter.docx'))).toEqual({ status: 'error' });
  });

  it('asks once per file version; a changed file gets a new miniature', async () => {
    bridge.answer('read_text_file_preview', ({ path }) => ({ content: String(path), truncated: false, totalSize: 1 }));
    const cache = new GridMiniatures(async () => 'blob:x');
    cache.requestThumbnail(file(1, 'a.txt'));
    cache.requestThumbnail(file(1, 'a.txt'));
    await settle();
    cache.requestThumbnail(file(1, 'a.txt'));
    cache.requestThumbnail(file(1, 'a.txt', { modifiedAt: 6 }));
    await settle();
    expect(bridge.calls).toHaveLength(2);
    expect(cache.getThumbnail(file(1, 'a.txt', { modifiedAt: 6 }))?.status).toBe('loaded');
  });

  it('keeps the 500 most recently used and releases dropped PDF pages', async () => {
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    bridge.answer('read_text_file_preview', { content: 'x', truncated: false, totalSize: 1 });
    const cache = new GridMiniatures(async (url) => `blob:${url}`);
    cache.requestThumbnail(file(1, 'first.pdf'));
    await settle();
    for (let i = 2; i <= MAX_MINIATURES + 1; i++) cache.requestThumbnail(file(i, `f${i}.txt`));
    await vi.advanceTimersByTimeAsync(10);
    expect(cache.size).toBe(MAX_MINIATURES);
    expect(cache.getThumbnail(file(1, 'first.pdf'))).toBeNull();
    expect(revoked).toHaveBeenCalledOnce();
    revoked.mockRestore();
  });
});
