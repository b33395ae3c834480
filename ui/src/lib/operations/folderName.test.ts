import { describe, expect, it } from 'vitest';

import { deleteConfirmText } from './deletionFate';
import { deleteConfirmTitle, folderNameError } from './folderName';

describe('new folder names', () => {
  it.each([
    ['', 'Folder name cannot be empty'],
    ['x'.repeat(256), 'Folder name cannot exceed 255 characters'],
    ['..', 'Invalid folder name'],
    ['a:b', "Folder name cannot contain ':'"],
    ['a|b/c', "Folder name cannot contain '/'"],
    ['Reports', null],
  ])('%j → %s', (name, error) => {
    expect(folderNameError(name)).toBe(error);
  });
});

describe('the delete confirmation', () => {
  it.each([
    [0, 1, 'Old', 'Delete folder "Old"?', 'This folder and all its contents will be moved to the system trash.'],
    [
      2,
      1,
      null,
      'Delete 1 folder and 2 files?',
      'These items, and everything inside the selected folders, will be moved to the system trash.',
    ],
    [1, 0, null, 'Delete 1 file?', 'This file will be moved to the system trash.'],
    [1, 0, 'report.pdf', 'Delete "report.pdf"?', 'This file will be moved to the system trash.'],
    [3, 0, null, 'Delete 3 files?', 'These files will be moved to the system trash.'],
  ])('%i files and %i folders', (files, folders, name, title, text) => {
    const folderName = folders > 0 ? name : null;
    const fileName = folders === 0 ? name : null;
    expect(deleteConfirmTitle(files, folders, folderName, fileName)).toBe(title);
    expect(deleteConfirmText(files, folders, folderName, { kind: 'trash' })).toBe(text);
  });

  it('a share says the deletion is final', () => {
    const fate = { kind: 'permanent', where: 'WebDAV share' } as const;
    expect(deleteConfirmText(0, 1, 'Old', fate)).toBe(
      'This folder and all its contents will be deleted permanently from the WebDAV share. This cannot be undone.',
    );
    expect(deleteConfirmText(3, 0, null, fate)).toBe(
      'These files will be deleted permanently from the WebDAV share. This cannot be undone.',
    );
  });
});
