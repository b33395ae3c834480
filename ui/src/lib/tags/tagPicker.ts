// The tag picker as plain functions: the state of a tag over a set of files,
// which tags the search shows, whether it offers to create one, and the
// highlight that runs over the tags and then the create row.

import type { Tag } from '$lib/bridge';

export type TagState = 'checked' | 'unchecked' | 'indeterminate';
type FileTags = Readonly<Record<string, ReadonlyArray<Pick<Tag, 'id'>>>>;

export function tagState(tagId: number, fileIds: readonly number[], fileTags: FileTags): TagState {
  const carrying = fileIds.filter((id) => (fileTags[id] ?? []).some((t) => t.id === tagId)).length;
  if (fileIds.length > 0 && carrying === fileIds.length) return 'checked';
  return carrying === 0 ? 'unchecked' : 'indeterminate';
}

const byName = (a: Tag, b: Tag) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' });

export function shownTags(tags: readonly Tag[], search: string): Tag[] {
  const text = search.trim().toLowerCase();
  const sorted = [...tags].sort(byName);
  return text ? sorted.filter((t) => t.name.toLowerCase().includes(text)) : sorted;
}

export function offersCreate(shown: readonly Tag[], search: string): boolean {
  const text = search.trim();
  return text !== '' && !shown.some((t) => t.name.toLowerCase() === text.toLowerCase());
}

/** The next highlight among `rows` rows, wrapping at both ends. */
export function moveHighlight(index: number, step: 1 | -1, rows: number): number {
  if (rows === 0) return 0;
  return (((index + step) % rows) + rows) % rows;
}
