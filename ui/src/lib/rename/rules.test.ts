import { describe, expect, it } from 'vitest';

import { nameError, newEntryId, renamePreview, renamesToSend, type RuleEntry } from './preview';
import { defaultRule, type RenameRule } from './rules';

const entry = (rule: RenameRule, enabled = true): RuleEntry => ({ id: newEntryId(), rule, enabled });
const rule = <T extends RenameRule['type']>(type: T, patch: Partial<Extract<RenameRule, { type: T }>> = {}) =>
  ({ ...defaultRule(type), ...patch }) as RenameRule;
const files = (...names: string[]) => names.map((name, i) => ({ id: i + 1, name, modifiedAt: 1709640000 }));
const newNames = (names: string[], ...rules: RenameRule[]) =>
  renamePreview(
    files(...names),
    rules.map((r) => entry(r)),
  ).map((r) => r.newName);

describe('batch rename rules', () => {
  it.each([
    ['numbering with a prefix and padding', ['a.txt', 'b.txt'], rule('numbering'), ['001 - a.txt', '002 - b.txt']],
    [
      'numbering replacing the name keeps the extension',
      ['x.jpg'],
      rule('numbering', { position: 'replace', start: 7, padding: 0 }),
      ['7.jpg'],
    ],
    [
      'a name with a leading dot has no extension',
      ['.env'],
      rule('caseConversion', { caseType: 'uppercase', target: 'extension' }),
      ['.env'],
    ],
    [
      'title case starts every word',
      ['my_file-name v2.txt'],
      rule('caseConversion', { caseType: 'titleCase' }),
      ['My_file-Name V2.txt'],
    ],
    ['sentence case', ['hELLO World.md'], rule('caseConversion', { caseType: 'sentenceCase' }), ['Hello world.md']],
    [
      'find "." replaces literal dots only',
      ['a.b.c.txt'],
      rule('findReplace', { find: '.', replace: '_' }),
      ['a_b_c.txt'],
    ],
    [
      'find ignores case unless told',
      ['Report report.txt'],
      rule('findReplace', { find: 'report', replace: 'R' }),
      ['R R.txt'],
    ],
    [
      'find with whole word',
      ['cat catalog.txt'],
      rule('findReplace', { find: 'cat', replace: 'dog', matchWholeWord: true }),
      ['dog catalog.txt'],
    ],
    [
      'find on the extension only when asked',
      ['a.txt'],
      rule('findReplace', { find: 'txt', replace: 'md', applyToExtension: true }),
      ['a.md'],
    ],
    [
      'a regex with groups',
      ['IMG_1234.jpg'],
      rule('regex', { pattern: 'IMG_(\\d+)', replacement: 'photo-$1' }),
      ['photo-1234.jpg'],
    ],
    [
      'a regex without "g" replaces the first match',
      ['aaa.txt'],
      rule('regex', { pattern: 'a', replacement: 'b', flags: '' }),
      ['baa.txt'],
    ],
    [
      'a regex that does not compile changes nothing',
      ['a(b.txt'],
      rule('regex', { pattern: '(', replacement: 'x' }),
      ['a(b.txt'],
    ],
    [
      'remove at index 0 without a count removes the text length',
      ['abcdef.txt'],
      rule('insertRemove', { operation: 'remove', text: 'abc', position: 'atIndex' }),
      ['def.txt'],
    ],
    [
      'remove at the start only when the name begins with it',
      ['draft-a.txt', 'a-draft.txt'],
      rule('insertRemove', { operation: 'remove', text: 'draft-' }),
      ['a.txt', 'a-draft.txt'],
    ],
    [
      'insert at an index past the end appends',
      ['ab.txt'],
      rule('insertRemove', { text: 'X', position: 'atIndex', index: 9 }),
      ['abX.txt'],
    ],
    [
      'insert before the extension',
      ['ab.txt'],
      rule('insertRemove', { text: '_v2', position: 'beforeExtension' }),
      ['ab_v2.txt'],
    ],
    [
      'a date in DD-MM-YYYY from the modification time',
      ['a.txt'],
      rule('dateInsert', { format: 'DD-MM-YYYY', position: 'suffix', separator: '_' }),
      ['a_05-03-2024.txt'],
    ],
  ])('%s', (_what, names, r, expected) => {
    expect(newNames(names, r)).toEqual(expected);
  });

  it('applies enabled rules in order and skips disabled ones', () => {
    const rows = renamePreview(files('a.txt'), [
      entry(rule('caseConversion', { caseType: 'uppercase' })),
      entry(rule('numbering'), false),
      entry(rule('insertRemove', { text: 'x-' })),
    ]);
    expect(rows[0].newName).toBe('x-A.txt');
  });
});

describe('the batch rename preview', () => {
  it('marks both names that clash without regard to case, so nothing is sent', () => {
    const rows = renamePreview(files('photo.jpg', 'Photo.JPG'), [entry(rule('findReplace', { find: 'zzz' }))]);
    expect(rows.map((r) => r.hasConflict)).toEqual([true, true]);
    expect(renamesToSend(rows)).toEqual([]);
  });

  it('an unchanged name equal to another new name clashes too', () => {
    const rows = renamePreview(files('b.txt', 'a.txt'), [entry(rule('findReplace', { find: 'a', replace: 'b' }))]);
    expect(rows.map((r) => [r.newName, r.hasConflict])).toEqual([
      ['b.txt', true],
      ['b.txt', true],
    ]);
  });

  it.each([
    ['   ', 'Filename cannot be empty'],
    ['a/b', 'Filename cannot contain path separators'],
    ['a\\b', 'Filename cannot contain path separators'],
    ['a\0b', 'Filename contains invalid characters'],
    ['x'.repeat(256), 'Filename too long (max 255 characters)'],
    ['a:b', 'Filename contains reserved characters'],
    ['a"b', 'Filename contains reserved characters'],
    ['fine name.txt', null],
  ])('the new name %j is checked: %s', (name, error) => {
    expect(nameError(name)).toBe(error);
  });

  it('a rule that empties the whole name marks the row', () => {
    const [row] = renamePreview(files('notes'), [entry(rule('regex', { pattern: '.+', replacement: '' }))]);
    expect(row.error).toBe('Filename cannot be empty');
    expect(renamesToSend([row])).toEqual([]);
  });

  it('sends only changed names without errors or clashes', () => {
    const rows = renamePreview(files('a.txt', 'b.txt', 'keep.md'), [
      entry(rule('findReplace', { find: 'a', replace: 'c' })),
    ]);
    expect(renamesToSend(rows)).toEqual([{ fileId: 1, newName: 'c.txt' }]);
  });
});
