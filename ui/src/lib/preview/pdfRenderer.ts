// The PDF renderer, loaded on first use. Parsing runs in its worker, which
// is one of the interface's own assets. The document's bytes are read here
// through the asset scheme and handed over whole.

import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';

type PdfModule = typeof import('pdfjs-dist');

let loading: Promise<PdfModule> | null = null;

function pdfjs(): Promise<PdfModule> {
  loading ??= (async () => {
    const [module, worker] = await Promise.all([
      import('pdfjs-dist'),
      import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
    ]);
    module.GlobalWorkerOptions.workerSrc = worker.default;
    return module;
  })();
  loading.catch(() => (loading = null));
  return loading;
}

/** Opens the PDF at an asset URL. */
export async function openPdf(url: string): Promise<PDFDocumentProxy> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to read ${url}: ${response.status}`);
  const data = new Uint8Array(await response.arrayBuffer());
  const { getDocument } = await pdfjs();
  // Fonts are never compiled to code.
  return getDocument({ data, isEvalSupported: false }).promise;
}

/** Draws a page onto a canvas at a scale. */
export async function drawPage(page: PDFPageProxy, canvas: HTMLCanvasElement, scale: number): Promise<void> {
  const viewport = page.getViewport({ scale });
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  await page.render({ canvas, viewport }).promise;
}

export type { PDFDocumentProxy, PDFPageProxy };

/** The first page of a PDF drawn `width` pixels wide, as an in-memory PNG URL. */
export async function paintFirstPage(url: string, width: number): Promise<string> {
  const doc = await openPdf(url);
  try {
    const page = await doc.getPage(1);
    const scale = width / page.getViewport({ scale: 1 }).width;
    const canvas = document.createElement('canvas');
    await drawPage(page, canvas, scale);
    const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/png'));
    if (!blob) throw new Error('the page could not be encoded');
    return URL.createObjectURL(blob);
  } finally {
    void doc.destroy();
  }
}
