// Records of the preview pane: text and office previews, thumbnails,
// bundles, and the outcome of resolving a file for sharing.

import type { FolderContents } from './catalogue';

export interface TextPreview {
  content: string;
  truncated: boolean;
  totalSize: number;
}

export interface DocumentPreview {
  content: string;
  truncated: boolean;
  totalParagraphs: number;
}

export interface DocxRun {
  text: string;
  formatting: { bold: boolean; italic: boolean; underline: boolean };
}

export type DocxParagraphStyle =
  { type: 'heading'; level: number } | { type: 'listItem'; ordered: boolean; level: number } | { type: 'body' };

export interface EnrichedDocumentPreview {
  paragraphs: Array<{ runs: DocxRun[]; style: DocxParagraphStyle }>;
  totalParagraphs: number;
  truncated: boolean;
}

export interface EnrichedSlide {
  slideNumber: number;
  title: string | null;
  subtitle: string | null;
  body: Array<{ text: string; level: number }>;
  notes: string | null;
}

export interface PresentationPreview {
  slides: EnrichedSlide[];
  totalSlides: number;
  truncated: boolean;
}

export interface SpreadsheetPreview {
  sheetName: string;
  headers: string[];
  rows: string[][];
  totalRows: number;
  totalCols: number;
  truncated: boolean;
}

/** A local file for sharing; the keys of the failures stay snake_case. */
export type ShareResolveResult =
  | { type: 'Resolved'; path: string }
  | { type: 'FileNotFound'; path: string }
  | { type: 'ArchiveNotFound'; archive_path: string }
  | { type: 'ExtractionFailed'; archive_path: string; error: string }
  | { type: 'Error'; message: string };

/** The catalogued file to open or share. */
export interface FileIdentity {
  path: string;
  archiveId?: number | null;
  archivePath?: string | null;
  remoteId?: string | null;
  /** The source of a remote file; remote ids are paths, so they name a file only within one source. */
  sourceId?: number | null;
}

export interface BundleInfo {
  iconUrl: string | null;
  displayName: string | null;
}

export type BundleContents = Omit<FolderContents, 'cloudSubfolders'>;
