// The icons of file kinds, one in every row, card and search result. Drawing
// an icon component costs far more than copying its drawing, and a large
// folder's first screen draws dozens at once: each kind is drawn once by its
// component, and every icon after that is a copy of the drawing.

import Database from '@lucide/svelte/icons/database';
import FileIcon from '@lucide/svelte/icons/file';
import FileArchive from '@lucide/svelte/icons/file-archive';
import FileBraces from '@lucide/svelte/icons/file-braces';
import FileCode from '@lucide/svelte/icons/file-code';
import FileImage from '@lucide/svelte/icons/file-image';
import FileMusic from '@lucide/svelte/icons/file-music';
import FilePlay from '@lucide/svelte/icons/file-play';
import FileSpreadsheet from '@lucide/svelte/icons/file-spreadsheet';
import FileText from '@lucide/svelte/icons/file-text';
import FileType from '@lucide/svelte/icons/file-type';
import { mount, unmount } from 'svelte';

import type { FileKind } from '$lib/views/fileKinds';

export const KIND_ICONS: Record<FileKind, typeof FileIcon> = {
  text: FileText,
  spreadsheet: FileSpreadsheet,
  code: FileCode,
  json: FileBraces,
  image: FileImage,
  audio: FileMusic,
  video: FilePlay,
  archive: FileArchive,
  font: FileType,
  database: Database,
  other: FileIcon,
};

export const KIND_ICON_STROKE = 1.6;

const drawings = new Map<FileKind, SVGElement>();

function drawing(kind: FileKind): SVGElement {
  const known = drawings.get(kind);
  if (known) return known;
  const host = document.createElement('span');
  const drawn = mount(KIND_ICONS[kind], { target: host, props: { strokeWidth: KIND_ICON_STROKE } });
  const svg = host.querySelector('svg')!.cloneNode(true) as SVGElement;
  void unmount(drawn);
  drawings.set(kind, svg);
  return svg;
}

/** The icon of `kind`, `size` pixels square, as its component draws it. */
export function kindIcon(kind: FileKind, size: number): SVGElement {
  const icon = drawing(kind).cloneNode(true) as SVGElement;
  icon.setAttribute('width', String(size));
  icon.setAttribute('height', String(size));
  return icon;
}
