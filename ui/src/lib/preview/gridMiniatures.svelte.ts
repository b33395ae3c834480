// Miniatures of file contents for the grid's cards, shared by every grid:
// a few hundred bytes of text, the first cells of a sheet, or the first page
// of a PDF drawn small. Loads run six at a time, at most two of them PDF
// renderings, so a screen of PDFs does not hold back the text files beside
// them. Entries are keyed by id and modification time, so a changed file
// never shows its old miniature; the least recently used go past 500.

import { SvelteMap } from 'svelte/reactivity';

import { assetUrl, invoke } from '$lib/bridge';
import type { DisplayFile } from '$lib/views/displayItem';

import { previewKind, type PreviewKind } from './kinds';

export type Miniature =
  | { status: 'loading' }
  | { status: 'loaded'; type: 'text'; content: string }
  | { status: 'loaded'; type: 'spreadsheet'; headers: string[]; rows: string[][] }
  | { status: 'loaded'; type: 'pdf'; imageUrl: string }
  | { status: 'error' };

export type MiniatureFile = Pick<
  DisplayFile,
  'id' | 'name' | 'path' | 'sizeBytes' | 'modifiedAt' | 'archiveId' | 'cloudSourceId'
>;
type MiniatureKind = Extract<PreviewKind, 'text' | 'pdf' | 'spreadsheet' | 'document' | 'presentation'>;

export const MAX_MINIATURES = 500;
export const MAX_RUNNING = 6;
export const MAX_RUNNING_PDF = 2;
const MiB = 1024 * 1024;

/** The kind a file's miniature is made from, or null when it gets none. */
export function miniatureKind(file: MiniatureFile, isCloud: boolean): MiniatureKind | null {
  if (isCloud || file.cloudSourceId !== null || file.archiveId !== null) return null;
  const kind = previewKind(file.name);
  const lower = file.name.toLowerCase();
  switch (kind) {
    case 'text':
    case 'pdf':
      return kind;
    case 'spreadsheet':
      return file.sizeBytes <= (lower.endsWith('.xlsx') || lower.endsWith('.xlsm') ? 10 : 2) * MiB ? kind : null;
    case 'document':
    case 'presentation':
      return file.sizeBytes <= 10 * MiB ? kind : null;
    default:
      return null;
  }
}

export const miniatureKey = (file: Pick<MiniatureFile, 'id' | 'modifiedAt'>): string => `${file.id}-${file.modifiedAt}`;

type Loaded = Exclude<Miniature, { status: 'loading' } | { status: 'error' }>;
export type PdfPainter = (url: string) => Promise<string>;

interface Queued {
  key: string;
  file: MiniatureFile;
  kind: MiniatureKind;
}

async function loadText(kind: MiniatureKind, path: string): Promise<Loaded> {
  if (kind === 'text')
    return {
      status: 'loaded',
      type: 'text',
      content: (await invoke('read_text_file_preview', { path, maxBytes: 500 })).content,
    };
  if (kind === 'document')
    return {
      status: 'loaded',
      type: 'text',
      content: (await invoke('extract_document_text', { path, maxBytes: 500 })).content,
    };
  const deck = await invoke('extract_presentation_text', { path, maxSlides: 1 });
  const slides = deck.slides.map((s) => [s.title ?? '', ...s.body.map((b) => b.text)].filter(Boolean).join('\n'));
  return { status: 'loaded', type: 'text', content: slides.join('\n') };
}

export class GridMiniatures {
  readonly #entries = new SvelteMap<string, Miniature>();
  /** Keys from least to most recently used. */
  readonly #recency = new Set<string>();
  readonly #queue: Queued[] = [];
  readonly #queued = new Set<string>();
  #running = 0;
  #runningPdf = 0;
  version = $state(0);
  readonly #paintPdf: PdfPainter;

  constructor(paintPdf: PdfPainter) {
    this.#paintPdf = paintPdf;
  }

  /** The miniature of a file, marked as used. */
  getThumbnail(file: Pick<MiniatureFile, 'id' | 'modifiedAt'>): Miniature | null {
    const key = miniatureKey(file);
    const entry = this.#entries.get(key) ?? null;
    if (entry && entry.status !== 'loading') this.#touch(key);
    return entry;
  }

  /** Queues the miniature of an eligible file that has none yet. */
  requestThumbnail(file: MiniatureFile, isCloud = false): void {
    const kind = miniatureKind(file, isCloud);
    const key = miniatureKey(file);
    if (kind === null || this.#entries.has(key) || this.#queued.has(key)) return;
    this.#entries.set(key, { status: 'loading' });
    this.#queue.push({ key, file, kind });
    this.#queued.add(key);
    this.#pump();
  }

  clearThumbnailCache(): void {
    for (const entry of this.#entries.values()) this.#release(entry);
    this.#entries.clear();
    this.#recency.clear();
    this.#queue.length = 0;
    this.#queued.clear();
    this.version++;
  }

  get size(): number {
    return this.#entries.size;
  }

  #pump(): void {
    while (this.#running < MAX_RUNNING) {
      const at = this.#queue.findIndex((q) => q.kind !== 'pdf' || this.#runningPdf < MAX_RUNNING_PDF);
      if (at < 0) return;
      const [item] = this.#queue.splice(at, 1);
      this.#queued.delete(item.key);
      if (this.#entries.get(item.key)?.status !== 'loading') continue;
      this.#start(item);
    }
  }

  #start(item: Queued): void {
    const pdf = item.kind === 'pdf';
    this.#running++;
    if (pdf) this.#runningPdf++;
    this.#load(item)
      .then((entry) => this.#store(item.key, entry))
      .finally(() => {
        this.#running--;
        if (pdf) this.#runningPdf--;
        this.#pump();
      });
  }

  async #load({ file, kind }: Queued): Promise<Miniature> {
    try {
      if (kind === 'pdf') return { status: 'loaded', type: 'pdf', imageUrl: await this.#paintPdf(assetUrl(file.path)) };
      if (kind !== 'spreadsheet') return await loadText(kind, file.path);
      const sheet = await invoke('extract_spreadsheet_preview', { path: file.path, maxRows: 8, maxCols: 5 });
      return { status: 'loaded', type: 'spreadsheet', headers: sheet.headers, rows: sheet.rows };
    } catch {
      return { status: 'error' };
    }
  }

  #store(key: string, entry: Miniature): void {
    // A cleared cache no longer wants the answer.
    if (!this.#entries.has(key)) return this.#release(entry);
    this.#entries.set(key, entry);
    this.#touch(key);
    this.#trim();
    this.version++;
  }

  #touch(key: string): void {
    this.#recency.delete(key);
    this.#recency.add(key);
  }

  #trim(): void {
    for (const key of this.#recency) {
      if (this.#recency.size <= MAX_MINIATURES) return;
      this.#recency.delete(key);
      const entry = this.#entries.get(key);
      this.#entries.delete(key);
      if (entry) this.#release(entry);
    }
  }

  #release(entry: Miniature): void {
    if (entry.status === 'loaded' && entry.type === 'pdf') URL.revokeObjectURL(entry.imageUrl);
  }
}

/** The miniatures every grid shares; PDF pages are drawn 256 px wide on the screen. */
export const gridMiniatures = new GridMiniatures(async (url) => {
  const { paintFirstPage } = await import('./pdfRenderer');
  return paintFirstPage(url, 256 * window.devicePixelRatio);
});
