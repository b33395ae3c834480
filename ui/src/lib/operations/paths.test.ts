import { describe, expect, it } from 'vitest';

import { columnName } from '$lib/views/columns/columnStore.svelte';

import { lastSegment, parentOf } from './paths';

// On Linux "\" is a name character like any other: a file named "back\slash.txt"
// lies in the folder that holds it, not in a folder "back".
describe('path parts where "\\" is a name character', () => {
  const file = '/home/u/Docs/back\\slash.txt';

  it.each([
    ['the parent of a file', () => parentOf(file, true), '/home/u/Docs'],
    ['the last segment of a file', () => lastSegment(file, true), 'back\\slash.txt'],
    ["a column's name", () => columnName('/home/u/Docs/a\\b', true), 'a\\b'],
  ])('on Linux: %s', (_, part, expected) => {
    expect(part()).toBe(expected);
  });

  it.each([
    ['the parent of a file', () => parentOf(file, false), '/home/u/Docs/back'],
    ['the last segment of a file', () => lastSegment(file, false), 'slash.txt'],
    ["a column's name", () => columnName('C:\\Work\\Q1', false), 'Q1'],
  ])('elsewhere "\\" separates: %s', (_, part, expected) => {
    expect(part()).toBe(expected);
  });
});
