// The tags and colour labels of the rows a view shows, merged into the rows'
// display records. They are asked for as rows are drawn: once per file, in
// one batch per kind for the rows drawn together, so a folder of 50,000 files
// asks for the screenful in view rather than for every row it holds.

import { untrack } from 'svelte';

import { invoke, type ColorLabel, type Tag } from '$lib/bridge';
import { colorLabels } from '$lib/state/colorLabels.svelte';
import { tagStore } from '$lib/state/tags.svelte';
import type { DisplayFile, DisplayItem } from '$lib/views/displayItem';

type RowTag = Pick<Tag, 'id' | 'name'>;
type RowLabel = Pick<ColorLabel, 'id' | 'name' | 'colorKey'>;
type Kind = 'tags' | 'labels';

export class RowDecorations {
  // Plain maps under one version that each answer raises once: a reactive map
  // would wake every drawn row for every file of an answer.
  readonly tags = new Map<number, RowTag[]>();
  readonly labels = new Map<number, RowLabel | null>();
  #version = $state(0);
  // The ticket of the latest question asked about each file, per kind.
  readonly #asked = { tags: new Map<number, number>(), labels: new Map<number, number>() };
  #lastTicket = 0;
  readonly #drawn = new Set<number>();
  #flushing = false;

  /** Notes a drawn row's file; the files drawn in one turn are asked for together. */
  #want(id: number): void {
    if (id <= 0 || (this.#asked.tags.has(id) && this.#asked.labels.has(id))) return;
    this.#drawn.add(id);
    if (this.#flushing) return;
    this.#flushing = true;
    queueMicrotask(() => {
      this.#flushing = false;
      const ids = [...this.#drawn];
      this.#drawn.clear();
      this.request(ids);
    });
  }

  /** Asks for the files not asked for yet. */
  request(ids: Iterable<number>): void {
    const wanted = [...ids].filter((id) => id > 0);
    const tagIds = wanted.filter((id) => !this.#asked.tags.has(id));
    const labelIds = wanted.filter((id) => !this.#asked.labels.has(id));
    if (tagIds.length) void this.#loadTags(tagIds);
    if (labelIds.length) void this.#loadLabels(labelIds);
  }

  async #loadTags(fileIds: number[]): Promise<void> {
    const ticket = this.#ask('tags', fileIds);
    try {
      const found = await invoke('get_file_tags', { fileIds });
      this.#take('tags', ticket, fileIds, (id) => this.tags.set(id, found[String(id)] ?? []));
    } catch (failure) {
      this.#forget('tags', ticket, fileIds);
      console.error('Failed to load tags of rows:', failure);
    }
  }

  async #loadLabels(fileIds: number[]): Promise<void> {
    const ticket = this.#ask('labels', fileIds);
    try {
      const found = await invoke('get_file_color_labels', { fileIds });
      this.#take('labels', ticket, fileIds, (id) => this.labels.set(id, found[String(id)] ?? null));
    } catch (failure) {
      this.#forget('labels', ticket, fileIds);
      console.error('Failed to load colour labels of rows:', failure);
    }
  }

  #ask(kind: Kind, fileIds: number[]): number {
    const ticket = ++this.#lastTicket;
    for (const id of fileIds) this.#asked[kind].set(id, ticket);
    return ticket;
  }

  // Only the newest question about a file may answer for it: an answer to a
  // question asked before an invalidation can arrive after the fresh one.
  #take(kind: Kind, ticket: number, fileIds: number[], store: (id: number) => void): void {
    for (const id of fileIds) if (this.#asked[kind].get(id) === ticket) store(id);
    this.#version += 1;
  }

  #forget(kind: Kind, ticket: number, fileIds: number[]): void {
    for (const id of fileIds) if (this.#asked[kind].get(id) === ticket) this.#asked[kind].delete(id);
  }

  invalidateTags(fileIds: number[]): void {
    this.#invalidate('tags', fileIds);
  }

  invalidateLabels(fileIds: number[]): void {
    this.#invalidate('labels', fileIds);
  }

  #invalidate(kind: Kind, fileIds: number[]): void {
    fileIds.forEach((id) => (this.#asked[kind].delete(id), this[kind].delete(id)));
    this.#version += 1;
    this.request(fileIds);
  }

  /** Forgets every file's label: the drawn rows ask again. */
  forgetLabels(): void {
    this.#asked.labels.clear();
    this.labels.clear();
    this.#version += 1;
  }

  /** Forgets every file's tags: the drawn rows ask again. */
  forgetTags(): void {
    this.#asked.tags.clear();
    this.tags.clear();
    this.#version += 1;
  }

  /**
   * Forgets the tags whenever one is renamed, merged or deleted, so that the
   * rows show the new names. Call while a component is being set up.
   */
  followTagStore(): void {
    let seen = untrack(() => tagStore.tagVersion.current);
    $effect(() => {
      const version = tagStore.tagVersion.current;
      if (version === seen) return;
      seen = version;
      untrack(() => this.forgetTags());
    });
  }

  /**
   * Forgets the labels whenever the label store changes (a label renamed,
   * recoloured, reordered or deleted shows at once). Call while a component
   * is being set up: the following ends with it.
   */
  followLabelStore(): void {
    let seen = untrack(() => colorLabels.version.current);
    $effect(() => {
      const version = colorLabels.version.current;
      if (version === seen) return;
      seen = version;
      untrack(() => this.forgetLabels());
    });
  }

  #decorate(file: DisplayFile): DisplayFile {
    void this.#version;
    this.#want(file.id);
    const tags = this.tags.get(file.id);
    const colorLabel = this.labels.get(file.id);
    if (!tags?.length && !colorLabel) return file;
    return { ...file, tags, colorLabel };
  }

  /** The item with its file's tags and label merged in. */
  decorate(item: DisplayItem | null): DisplayItem | null {
    switch (item?.type) {
      case 'file':
      case 'archived-file':
      case 'bundle':
        return { ...item, file: this.#decorate(item.file) };
      case 'archive':
        return { ...item, archive: this.#decorate(item.archive) };
      default:
        return item;
    }
  }
}
