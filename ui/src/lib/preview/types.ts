// What a preview shows (`PreviewFileInfo`) and what was loaded for it
// (`PreviewContent`), tagged by the preview kind.

import type { ColorLabel, IndexedFile } from '$lib/bridge';
import type { EnrichedDocumentPreview, PresentationPreview, SpreadsheetPreview } from '$lib/bridge/records/previews';

import type { PreviewKind } from './kinds';

export interface PreviewFileInfo {
  /** The catalogue id; a content-search hit has a negative id derived from its path. */
  fileId: number;
  name: string;
  extension: string | null;
  path: string;
  size: number;
  modifiedAt: number;
  category: PreviewKind;
  /** The file lives on a cloud or network source and is copied here before it is read. */
  isCloud: boolean;
  sourceId: number;
  remoteId: string | null;
  archiveId: number | null;
  /** A member's path inside its archive (its `path` is the archive's path, ":" and this). */
  archivePath?: string | null;
  colorLabel?: Pick<ColorLabel, 'id' | 'name' | 'colorKey'> | null;
}

export interface PreviewContent {
  fileId: number;
  category: PreviewKind;
  assetUrl?: string;
  textContent?: string;
  language?: string | null;
  truncated?: boolean;
  totalSize?: number;
  spreadsheetData?: SpreadsheetPreview;
  documentData?: EnrichedDocumentPreview;
  presentationData?: PresentationPreview;
  archiveContents?: IndexedFile[];
  shellThumbnailUrl?: string | null;
}

export interface MultiSelectionSummary {
  count: number;
  totalSize: number;
  /** Number of files per upper-case type, in the order first met. */
  typeBreakdown: Record<string, number>;
}
