// Which preview a file gets, decided from its name: the extension first,
// then the whole name for the few text files known by name alone, then the
// compound archive suffixes. The grid's miniatures use the same table.

export type PreviewKind =
  'image' | 'text' | 'pdf' | 'spreadsheet' | 'document' | 'presentation' | 'archive' | 'unsupported';

const KIND_EXTENSIONS: Record<Exclude<PreviewKind, 'unsupported'>, string> = {
  image: 'jpg jpeg png gif svg webp bmp ico tiff tif avif',
  text:
    'txt md csv json xml yaml yml toml ini cfg conf log js jsx ts tsx mjs cjs svelte vue py rb rs go java kt kts c cpp h hpp ' +
    'cs swift scala sh bash zsh fish ps1 bat cmd html htm css scss sass less sql graphql gql proto',
  pdf: 'pdf',
  spreadsheet: 'xlsx xlsm xls xlsb ods',
  document: 'docx',
  presentation: 'pptx',
  archive: 'zip 7z tar tgz tbz2 txz',
};

const KIND_OF_EXTENSION = new Map<string, PreviewKind>(
  Object.entries(KIND_EXTENSIONS).flatMap(([kind, list]) => list.split(' ').map((ext) => [ext, kind as PreviewKind])),
);

const TEXT_NAMES = new Set([
  'makefile',
  'dockerfile',
  'vagrantfile',
  'gemfile',
  'rakefile',
  '.gitignore',
  '.env.example',
  '.editorconfig',
]);
const ARCHIVE_SUFFIXES = ['.tar.gz', '.tar.bz2', '.tar.xz'];

/** The text after the last "." in lower case (".gitignore" gives "gitignore"), or null without a ".". */
export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

/** The preview kind of a file name. */
export function previewKind(name: string): PreviewKind {
  const byExtension = KIND_OF_EXTENSION.get(extensionOf(name) ?? '');
  if (byExtension) return byExtension;
  const lower = name.toLowerCase();
  if (TEXT_NAMES.has(lower)) return 'text';
  if (ARCHIVE_SUFFIXES.some((suffix) => lower.endsWith(suffix))) return 'archive';
  return 'unsupported';
}

const SAME_NAME =
  'jsx tsx go java c cpp swift scala bash fish html css scss sass less json xml yaml toml ini sql graphql csv svelte vue';
const RENAMED: Record<string, string> = {
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  ts: 'typescript',
  py: 'python',
  rb: 'ruby',
  rs: 'rust',
  kt: 'kotlin',
  kts: 'kotlin',
  h: 'c',
  hpp: 'cpp',
  cs: 'csharp',
  sh: 'bash',
  zsh: 'bash',
  ps1: 'powershell',
  bat: 'batch',
  cmd: 'batch',
  htm: 'html',
  yml: 'yaml',
  gql: 'graphql',
  proto: 'protobuf',
  md: 'markdown',
};
const LANGUAGE_OF_EXTENSION = new Map<string, string>([
  ...SAME_NAME.split(' ').map((e) => [e, e] as const),
  ...Object.entries(RENAMED),
]);

/** The highlighting language of a lower-case extension, or null for plain text. */
export function codeLanguage(extension: string | null): string | null {
  return extension === null ? null : (LANGUAGE_OF_EXTENSION.get(extension) ?? null);
}
