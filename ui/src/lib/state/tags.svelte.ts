// The user's tags as the interface reads and changes them. A rename to a name
// another tag already carries merges the two; the answer says so.

import { invoke, type RenameTagResult, type Tag, type TagFilterMode, type TagWithCount } from '$lib/bridge';

import { Value } from './value.svelte';

export class Tags {
  readonly tags = new Value<Tag[]>([]);

  async loadTags(): Promise<void> {
    try {
      this.tags.current = await invoke('get_tags');
    } catch (failure) {
      console.error('Failed to load tags:', failure);
    }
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
      return true;
    } catch (failure) {
      console.error('Failed to delete tag:', failure);
      return false;
    }
  }
}

export const tagStore = new Tags();
