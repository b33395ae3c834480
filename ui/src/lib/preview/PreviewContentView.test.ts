import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { extensionOf, previewKind } from '$lib/preview/kinds';
import type { PreviewContent, PreviewFileInfo } from '$lib/preview/types';
import { PreviewStore } from '$lib/preview/preview.svelte';

import { indexedFile } from '../../test/listingFixtures';
import PreviewContentView from './PreviewContentView.svelte';

// The PDF renderer is a stand-in: a document of as many pages as its URL says.
const opened: string[] = [];
let holdOpen: Promise<void> | null = null;
vi.mock('$lib/preview/pdfRenderer', () => ({
  openPdf: async (url: string) => {
    opened.push(url);
    if (url.includes('corrupt')) throw new Error('Invalid PDF structure');
    if (url.includes('slow') && holdOpen) await holdOpen;
    const numPages = Number(/pages=(\d+)/.exec(url)?.[1] ?? 1);
    return {
      numPages,
      getPage: async (n: number) => ({ pageNumber: n, getViewport: () => ({ width: 300, height: 400 }) }),
      destroy: async () => {},
    };
  },
  drawPage: async () => {},
}));

afterEach(cleanup);

function file(name: string, extra: Partial<PreviewFileInfo> = {}): PreviewFileInfo {
  return {
    fileId: 1,
    name,
    extension: extensionOf(name),
    path: `/data/${name}`,
    size: 2048,
    modifiedAt: 1_700_000_000,
    category: previewKind(name),
    isCloud: false,
    sourceId: 0,
    remoteId: null,
    archiveId: null,
    ...extra,
  };
}

function show(
  info: PreviewFileInfo | null,
  content: Partial<PreviewContent> | null,
  patch: Partial<PreviewStore> = {},
) {
  const store = new PreviewStore();
  store.currentFile = info;
  store.content = content && info ? { fileId: info.fileId, category: info.category, ...content } : null;
  Object.assign(store, patch);
  render(PreviewContentView, { store });
  return store;
}

const text = (testId: string) => screen.getByTestId(testId).textContent?.replace(/\s+/g, ' ').trim();

describe('the preview chooser', () => {
  it.each<[string, PreviewFileInfo | null, Partial<PreviewContent> | null, Partial<PreviewStore>, string, RegExp]>([
    ['nothing', null, null, {}, 'preview-empty', /Select a file to preview/],
    ['a load', file('a.txt'), null, { isLoading: true }, 'preview-loading', /Loading preview\.\.\./],
    [
      'a failure',
      file('a.txt'),
      null,
      { error: 'Permission denied' },
      'preview-error',
      /Permission denied Try selecting another file/,
    ],
    [
      'several files',
      null,
      null,
      { multiSelectionSummary: { count: 3, totalSize: 3072, typeBreakdown: { PDF: 2, FILE: 1 } } },
      'preview-multi-selection',
      /3 files selected Total size: 3\.0 KB 2 files of type PDF ?1 file of type FILE/,
    ],
    ['an empty archive', file('empty.zip'), { archiveContents: [] }, {}, 'preview-file-card', /empty\.zip ZIP/],
    [
      'a file without a thumbnail',
      file('photo.HEIC', { category: 'unsupported' }),
      { shellThumbnailUrl: null },
      {},
      'preview-file-card',
      /HEIC/,
    ],
    [
      'a member of an archive',
      file('a.txt', { archiveId: 9, path: '/data/bundle.zip:docs/a.txt', archivePath: 'docs/a.txt' }),
      { category: 'unsupported' },
      {},
      'preview-file-card',
      /Inside: bundle\.zip$/,
    ],
    ['an empty text file', file('empty.txt'), { textContent: '', language: null }, {}, 'preview-code', /^$/],
  ])('shows %s', (_what, info, content, patch, testId, expected) => {
    show(info, content, patch);
    expect(text(testId)).toMatch(expected);
  });

  it('lists the members of an archive by path with their total size', () => {
    const member = (id: number, archivePath: string) =>
      indexedFile(id, archivePath.split('/').at(-1)!, { archivePath, size: 1024, archiveId: 1 });
    show(file('pack.zip'), { archiveContents: [member(2, 'src/b.txt'), member(3, 'README'), member(4, 'src/a.txt')] });
    expect(screen.getAllByTestId('preview-archive-member').map((e) => e.textContent?.trim().split(/\s+/)[0])).toEqual([
      'README',
      'src/a.txt',
      'src/b.txt',
    ]);
    expect(text('preview-archive')).toMatch(/3 files · 3\.0 KB uncompressed/);
  });
});

describe('text and Markdown', () => {
  it('notes a cut text with the file size and highlights code', async () => {
    show(file('app.py'), {
      textContent: 'def main():\n    pass\n',
      language: 'python',
      truncated: true,
      totalSize: 3 * 1024 * 1024,
    });
    expect(text('preview-truncated')).toBe('Content truncated (total size: 3.0 MB)');
    await waitFor(() => expect(screen.getByTestId('preview-code').dataset.highlighted).toBe('true'), {
      timeout: 10000,
    });
  });

  it('never highlights plain text', async () => {
    show(file('notes.txt'), { textContent: 'just words', language: null });
    await new Promise((done) => setTimeout(done, 50));
    expect(screen.getByTestId('preview-code').dataset.highlighted).toBe('false');
    expect(screen.getByTestId('preview-code').querySelector('pre')?.textContent).toBe('just words');
  });

  it('renders Markdown without the HTML written in it, and its links go nowhere', async () => {
    show(file('README.md'), {
      textContent:
        '# Title\n\n<script>window.ran = true</script>\n\n| a |\n|---|\n| 1 |\n\n[away](https://example.com)',
      language: 'markdown',
    });
    const frame = screen.getByTestId('preview-markdown');
    await waitFor(() => expect(frame.querySelector('table')).not.toBeNull());
    expect(frame.querySelector('script')).toBeNull();
    expect(frame.innerHTML).not.toContain('window.ran');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    frame.querySelector('a')!.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  });
});

describe('office files', () => {
  it('numbers a document list and draws headings within 1 to 6', () => {
    const run = (t: string) => [{ text: t, formatting: { bold: false, italic: false, underline: false } }];
    show(file('a.docx'), {
      documentData: {
        paragraphs: [
          { style: { type: 'heading', level: 9 }, runs: run('Deep') },
          { style: { type: 'listItem', ordered: true, level: 0 }, runs: run('one') },
          { style: { type: 'listItem', ordered: true, level: 0 }, runs: run('two') },
          { style: { type: 'body' }, runs: run('between') },
          { style: { type: 'listItem', ordered: true, level: 0 }, runs: run('again') },
        ],
        totalParagraphs: 40,
        truncated: true,
      },
    });
    expect(screen.getByTestId('document-heading').dataset.level).toBe('6');
    expect(screen.getAllByTestId('document-list-marker').map((e) => e.textContent)).toEqual(['1.', '2.', '1.']);
    expect(text('preview-document')).toMatch(/^Showing 5 of 40 paragraphs.*Preview truncated — 40 total paragraphs$/);
  });

  it('shows the notes toggle of a slide that has only notes', async () => {
    show(file('deck.pptx'), {
      presentationData: {
        slides: [
          { slideNumber: 1, title: null, subtitle: null, body: [], notes: 'say hello' },
          { slideNumber: 2, title: null, subtitle: null, body: [], notes: null },
        ],
        totalSlides: 2,
        truncated: false,
      },
    });
    const [withNotes, empty] = screen.getAllByTestId('presentation-slide');
    expect(withNotes.textContent).not.toContain('No text content');
    expect(empty.textContent).toContain('No text content');
    expect(screen.queryByTestId('presentation-notes')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Notes' }));
    expect(text('presentation-notes')).toBe('say hello');
  });

  it('fills a short row with empty cells and says what the grid leaves out', () => {
    show(file('big.xlsx'), {
      spreadsheetData: {
        sheetName: 'Sheet1',
        headers: ['a', 'b', 'c', 'd', 'e'],
        rows: [['1', '2', '3']],
        totalRows: 2500,
        totalCols: 30,
        truncated: true,
      },
    });
    const cells = screen.getAllByTestId('spreadsheet-row')[0].querySelectorAll('td');
    expect([...cells].map((c) => c.textContent)).toEqual(['1', '1', '2', '3', '', '']);
    expect(text('spreadsheet-header')).toBe(`Sheet1 Showing 1 of ${(2500).toLocaleString()} rows 5 of 30 columns`);
  });
});

describe('PDF and images', () => {
  it.each([
    [3, '3 pages', 3],
    [1, '1 page', 1],
    [120, 'Showing 10 of 120 pages', 10],
  ])('a PDF of %i pages reads "%s" over %i canvases', async (pages, header, canvases) => {
    show(file('a.pdf'), { assetUrl: `asset://localhost/a.pdf?pages=${pages}` });
    await waitFor(() => expect(text('pdf-header')).toBe(header));
    expect(screen.getAllByTestId('pdf-page')).toHaveLength(canvases);
  });

  it('a corrupt PDF says it failed', async () => {
    show(file('corrupt.pdf'), { assetUrl: 'asset://localhost/corrupt.pdf' });
    await waitFor(() => expect(text('preview-pdf-failed')).toBe('Failed to load PDF'));
  });

  it("another PDF chosen during a load shows only the second one's pages", async () => {
    let release!: () => void;
    holdOpen = new Promise((done) => (release = done));
    const store = show(file('slow.pdf'), { assetUrl: 'asset://localhost/slow.pdf?pages=7' });
    await waitFor(() => expect(opened.at(-1)).toContain('slow'));
    store.content = { fileId: 2, category: 'pdf', assetUrl: 'asset://localhost/b.pdf?pages=2' };
    await waitFor(() => expect(text('pdf-header')).toBe('2 pages'));
    release();
    holdOpen = null;
    await new Promise((done) => setTimeout(done, 20));
    expect(text('pdf-header')).toBe('2 pages');
  });

  it('an image that does not load says so; a thumbnail that does not load shows the file card', async () => {
    show(file('fake.png'), { assetUrl: 'asset://localhost/fake.png' });
    await fireEvent.error(screen.getByRole('img'));
    expect(text('preview-image-failed')).toBe('Failed to load image');
    cleanup();
    show(file('photo.HEIC', { category: 'unsupported' }), { shellThumbnailUrl: 'asset://localhost/t.png' });
    await fireEvent.error(screen.getByRole('img'));
    expect(screen.getByTestId('preview-file-card')).toBeTruthy();
  });

  it('an image shows once it has loaded', async () => {
    show(file('photo.png'), { assetUrl: 'asset://localhost/photo.png' });
    expect(screen.getByTestId('preview-image').dataset.status).toBe('loading');
    await fireEvent.load(screen.getByRole('img', { name: 'photo.png' }));
    expect(screen.getByTestId('preview-image').dataset.status).toBe('loaded');
  });
});
