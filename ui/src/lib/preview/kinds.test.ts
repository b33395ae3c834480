import { describe, expect, it } from 'vitest';

import { codeLanguage, extensionOf, previewKind } from './kinds';
import { previewErrorText } from './failures';
import { searchHitId, summarizeSelection } from './fileInfo';

describe('previewKind', () => {
  it.each([
    ['photo.PNG', 'image'],
    ['drawing.svg', 'image'],
    ['notes.MD', 'text'],
    ['Makefile', 'text'],
    ['.gitignore', 'text'],
    ['.env.example', 'text'],
    ['main.rs', 'text'],
    ['paper.pdf', 'pdf'],
    ['book.xlsm', 'spreadsheet'],
    ['old.xls', 'spreadsheet'],
    ['letter.docx', 'document'],
    ['letter.doc', 'unsupported'],
    ['deck.pptx', 'presentation'],
    ['bundle.zip', 'archive'],
    ['backup.tar.gz', 'archive'],
    ['logs.tar.xz', 'archive'],
    ['single.gz', 'unsupported'],
    ['music.rar', 'unsupported'],
    ['photo.HEIC', 'unsupported'],
    ['README', 'unsupported'],
  ])('%s is %s', (name, kind) => expect(previewKind(name)).toBe(kind));
});

describe('extension and language', () => {
  it.each([
    ['.gitignore', 'gitignore'],
    ['archive.TAR.GZ', 'gz'],
    ['Makefile', null],
  ])('the extension of %s is %s', (name, ext) => expect(extensionOf(name)).toBe(ext));

  it.each([
    ['py', 'python'],
    ['mjs', 'javascript'],
    ['h', 'c'],
    ['zsh', 'bash'],
    ['cmd', 'batch'],
    ['proto', 'protobuf'],
    ['md', 'markdown'],
    ['svelte', 'svelte'],
    ['csv', 'csv'],
    ['txt', null],
    ['log', null],
    ['conf', null],
    [null, null],
  ])('%s highlights as %s', (ext, language) => expect(codeLanguage(ext)).toBe(language));
});

describe('failure texts', () => {
  it.each([
    ['Path not found: /a', 'File no longer accessible'],
    ['No such file or directory', 'File no longer accessible'],
    ['Permission denied (os error 13)', 'Permission denied'],
    ['no permission to read', 'Permission denied'],
    ['download timed out after 30 s', 'Download timed out'],
    ['Cannot preview spreadsheet: over 10 MiB', 'Cannot preview spreadsheet: over 10 MiB'],
  ])('%s shows %s', (failure, text) => expect(previewErrorText(failure)).toBe(text));
});

describe('search hit ids', () => {
  it('are negative, stable per path and never zero', () => {
    expect(searchHitId('/docs/a.txt')).toBeLessThan(0);
    expect(searchHitId('/docs/a.txt')).toBe(searchHitId('/docs/a.txt'));
    expect(searchHitId('/docs/a.txt')).not.toBe(searchHitId('/docs/b.txt'));
    expect(searchHitId('')).toBe(-1);
  });

  it('wrap like a signed 32-bit hash of UTF-16 units', () => {
    // "a" is 97; a long path overflows 32 bits and must still come out negative.
    expect(searchHitId('a')).toBe(-97);
    const long = '/' + 'x'.repeat(200);
    let h = 0;
    for (const c of long) h = (h * 31 + c.charCodeAt(0)) | 0;
    expect(searchHitId(long)).toBe(h > 0 ? -h : h);
  });
});

it('a multiple selection counts files per type', () => {
  const summary = summarizeSelection([
    { sizeBytes: 100, type: 'PDF' },
    { sizeBytes: 50, type: 'PDF' },
    { sizeBytes: 7, type: 'FILE' },
    { sizeBytes: 1, type: '' },
  ]);
  expect(summary).toEqual({ count: 4, totalSize: 158, typeBreakdown: { PDF: 2, FILE: 1, Unknown: 1 } });
});
