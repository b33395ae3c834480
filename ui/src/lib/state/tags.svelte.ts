// The user's tags as the interface reads and changes them. A rename to a name
// another tag already carries merges the two; the answer says so.

import { invoke, type RenameTagResult, type Tag, type TagFilterMode, type TagWithCount } from '$lib/bridge';
import { readLimiter } from '$lib/listing/readLimiter';

import { Value } from './value.svelte';

export class Tags {
  readonly tags = new Value<Tag[]>([]);
  readonly isLoading = new Value(false);
  /** Raised after every rename or delete, so that views drop the tags they keep of files. */
  readonly tagVersion = new Value(0);

  async loadTags(): Promise<void> {
    this.isLoading.current = true;
    try {
      this.tags.current = await invoke('get_tags');
    } catch (failure) {
      console.error('Failed to load tags:', failure);
    } finally {
      this.isLoading.current = false;
    }
  }

  /** The new tag (or the one of that name); failures are logged and passed on. */
  async createTag(name: string): Promise<Tag> {
    try {
      const tag = await invoke('create_tag', { name });
      await this.loadTags();
      return tag;
    } catch (failure) {
      console.error('Failed to create tag:', failure);
      throw failure;
    }
  }

  /** File id → its tags; an empty map when the read fails. */
  async getFileTags(fileIds: number[]): Promise<Record<string, Array<Pick<Tag, 'id' | 'name'>>>> {
    if (fileIds.length === 0) return {};
    try {
      return await readLimiter.run(() => invoke('get_file_tags', { fileIds }));
    } catch (failure) {
      console.error('Failed to load file tags:', failure);
      return {};
    }
  }

  applyTags(fileIds: number[], tagIds: number[]): Promise<null> {
    return invoke('apply_tags', { fileIds, tagIds });
  }

  removeTags(fileIds: number[], tagIds: number[]): Promise<null> {
    return invoke('remove_tags', { fileIds, tagIds });
  }

  /** The stored match mode of the tag filter; "or" when it cannot be read. */
  async getTagFilterMode(): Promise<TagFilterMode> {
    try {
      return await invoke('get_tag_filter_mode');
    } catch (failure) {
      console.error('Failed to load tag filter mode:', failure);
      return 'or';
    }
  }

  async setTagFilterMode(mode: TagFilterMode): Promise<void> {
    try {
      await invoke('set_tag_filter_mode', { mode });
    } catch (failure) {
      console.error('Failed to set tag filter mode:', failure);
    }
  }

  /** Every tag with the number of files that carry it, by name; none when the read fails. */
  async loadTagsWithCounts(): Promise<TagWithCount[]> {
    try {
      return await invoke('get_tags_with_counts');
    } catch (failure) {
      console.error('Failed to load tags with counts:', failure);
      return [];
    }
  }

  /** The result, or null when the rename was refused (logged). */
  async renameTag(tagId: number, newName: string): Promise<RenameTagResult | null> {
    try {
      const result = await invoke('rename_tag', { tagId, newName });
      await this.loadTags();
      this.tagVersion.current += 1;
      return result;
    } catch (failure) {
      console.error('Failed to rename tag:', failure);
      return null;
    }
  }

  /** Whether the tag is gone; a failure is logged. */
  async deleteTag(tagId: number): Promise<boolean> {
    try {
      await invoke('delete_tag', { tagId });
      this.tags.current = this.tags.current.filter((t) => t.id !== tagId);
      this.tagVersion.current += 1;
      return true;
    } catch (failure) {
      console.error('Failed to delete tag:', failure);
      return false;
    }
  }
}

export const tagStore = new Tags();
