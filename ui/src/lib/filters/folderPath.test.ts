import { describe, expect, it } from 'vitest';

import { breadcrumbPath, breadcrumbSegments, joinFolder, rootLabel } from './folderPath';

describe('folder picker paths', () => {
  it.each([
    ['/Users/me/Photos', '2024', true, '/Users/me/Photos/2024'],
    ['/', 'home', true, '/home'],
    ['/home/u/a\\b', 'c', true, '/home/u/a\\b/c'],
    ['C:\\Work', 'Q1', false, 'C:\\Work\\Q1'],
    ['C:\\', 'Q1', false, 'C:\\Q1'],
  ])('joins %s and %s (Linux: %s)', (path, name, linux, joined) => {
    expect(joinFolder(path, name, linux)).toBe(joined);
  });

  it.each([
    ['/Users/me/Photos', 'Photos'],
    ['C:\\Work\\Clients', 'Clients'],
    ['/', 'Root'],
    ['', 'Root'],
  ])('labels the root %s as %s', (root, text) => {
    expect(rootLabel(root)).toBe(text);
  });

  it('shows the folders below the root and goes back to each', () => {
    const root = '/Users/me/Photos';
    const current = '/Users/me/Photos/2024/May';
    expect(breadcrumbSegments(root, root)).toEqual([]);
    expect(breadcrumbSegments(current, '')).toEqual([]);
    expect(breadcrumbSegments(current, root)).toEqual(['2024', 'May']);
    expect(breadcrumbPath(current, root, 0)).toBe('/Users/me/Photos/2024');
    expect(breadcrumbPath('C:\\Work\\A\\B', 'C:\\Work', 0)).toBe('C:\\Work\\A');
  });
});
