// File kinds by extension, which pick a row's icon and the drag image of a
// file, and the rule for which files the views open as archives.

import type { DisplayFile } from './displayItem';

export type FileKind =
  'text' | 'spreadsheet' | 'code' | 'json' | 'image' | 'audio' | 'video' | 'archive' | 'font' | 'database' | 'other';

const EXTENSIONS: Record<Exclude<FileKind, 'other'>, string> = {
  text: 'pdf doc docx odt rtf txt md markdown ppt pptx odp key',
  spreadsheet: 'xls xlsx csv ods tsv',
  code:
    'js jsx ts tsx py rb go rs java c cpp h hpp cs php swift kt scala sh bash zsh ps1 bat cmd lua r sql vue svelte ' +
    'yaml yml toml xml ini env config html htm css scss sass less',
  json: 'json',
  image: 'jpg jpeg png gif bmp webp svg ico tiff tif heic heif raw psd ai eps',
  audio: 'mp3 wav flac aac ogg wma m4a aiff opus mid midi',
  video: 'mp4 mkv avi mov wmv flv webm m4v mpeg mpg 3gp',
  archive: 'zip 7z rar tar gz bz2 xz tgz tbz2 txz',
  font: 'ttf otf woff woff2 eot',
  database: 'db sqlite sqlite3 mdb',
};

const KIND_OF_EXTENSION = new Map<string, FileKind>(
  Object.entries(EXTENSIONS).flatMap(([kind, list]) => list.split(' ').map((ext) => [ext, kind as FileKind])),
);

/** The kind of a file by its extension ("FILE" or an unknown one is "other"); case does not matter. */
export const fileKindOf = (type: string): FileKind => KIND_OF_EXTENSION.get(type.toLowerCase()) ?? 'other';

/** The image a drag of a file of this kind shows, under the resources' "icons/drag/". */
export const DRAG_IMAGE: Readonly<Record<FileKind, string>> = {
  text: 'drag-file-text.png',
  spreadsheet: 'drag-file-spreadsheet.png',
  code: 'drag-file-code.png',
  json: 'drag-file-json.png',
  image: 'drag-file-image.png',
  audio: 'drag-file-audio.png',
  video: 'drag-file-video.png',
  archive: 'drag-file-archive.png',
  font: 'drag-file-type.png',
  database: 'drag-database.png',
  other: 'drag-file.png',
};

const ARCHIVE_TYPES = new Set(['zip', '7z', 'tar', 'tgz', 'tbz2', 'txz']);
const ARCHIVE_SUFFIXES = ['.tar.gz', '.tar.bz2', '.tar.xz'];

/**
 * Whether a file opens as an archive the views can expand and browse. A
 * plain gz, bz2 or xz file and rar show the archive icon but are not.
 */
export function isArchiveFile(file: Pick<DisplayFile, 'type' | 'name' | 'archiveId'>): boolean {
  if (file.archiveId !== null) return false;
  if (ARCHIVE_TYPES.has(file.type.toLowerCase())) return true;
  const name = file.name.toLowerCase();
  return ARCHIVE_SUFFIXES.some((suffix) => name.endsWith(suffix));
}
