// The user's colour labels: the interface's one copy of them and the only way
// it reads or changes them. The version rises after every change made here,
// so that whatever shows labels can read them again.

import { invoke, type ColorKey, type ColorLabel, type ColorLabelWithCount } from '$lib/bridge';

import { Value } from './value.svelte';

type LabelOfFile = Pick<ColorLabel, 'id' | 'name' | 'colorKey'>;

const byOrder = (a: ColorLabel, b: ColorLabel) => a.sortOrder - b.sortOrder || a.id - b.id;

export class ColorLabels {
  readonly labels = new Value<ColorLabel[]>([]);
  readonly isLoading = new Value(false);
  readonly version = new Value(0);

  #take(list: ColorLabel[]) {
    this.labels.current = [...list].sort(byOrder);
  }

  #changed() {
    this.version.current += 1;
  }

  async loadLabels(): Promise<void> {
    this.isLoading.current = true;
    try {
      this.#take(await invoke('get_color_labels'));
    } catch (failure) {
      console.error('Failed to load color labels:', failure);
    } finally {
      this.isLoading.current = false;
    }
  }

  async loadLabelsWithCounts(): Promise<ColorLabelWithCount[]> {
    try {
      return [...(await invoke('get_color_labels_with_counts'))].sort(byOrder);
    } catch (failure) {
      console.error('Failed to load color labels with counts:', failure);
      return [];
    }
  }

  async getFileColorLabels(fileIds: number[]): Promise<Record<string, LabelOfFile>> {
    if (!fileIds.length) return {};
    try {
      return await invoke('get_file_color_labels', { fileIds });
    } catch (failure) {
      console.error('Failed to load file color labels:', failure);
      return {};
    }
  }

  async getFileCount(labelId: number): Promise<number> {
    try {
      return await invoke('get_color_label_file_count', { labelId });
    } catch (failure) {
      console.error('Failed to count color label files:', failure);
      return 0;
    }
  }

  async assignLabel(fileIds: number[], labelId: number): Promise<void> {
    if (!fileIds.length) return;
    await invoke('set_file_color_label', { fileIds, labelId });
    this.#changed();
  }

  async clearLabel(fileIds: number[]): Promise<void> {
    if (!fileIds.length) return;
    await invoke('clear_file_color_label', { fileIds });
    this.#changed();
  }

  /** Whether every one of the files carries this label (none when there are no files). */
  isLabelOnAllSelected(map: Readonly<Record<string, LabelOfFile>>, fileIds: number[], labelId: number): boolean {
    return fileIds.length > 0 && fileIds.every((id) => map[id]?.id === labelId);
  }

  async createLabel(name: string, colorKey: ColorKey): Promise<ColorLabel> {
    const label = await invoke('create_color_label', { name, colorKey });
    this.#take([...this.labels.current, label]);
    this.#changed();
    return label;
  }

  async renameLabel(labelId: number, newName: string): Promise<{ label: ColorLabel }> {
    const result = await invoke('rename_color_label', { labelId, newName });
    this.#replace(result.label);
    return result;
  }

  async recolorLabel(labelId: number, colorKey: ColorKey): Promise<ColorLabel> {
    const label = await invoke('recolor_color_label', { labelId, colorKey });
    this.#replace(label);
    return label;
  }

  #replace(label: ColorLabel) {
    this.#take(this.labels.current.map((l) => (l.id === label.id ? label : l)));
    this.#changed();
  }

  async reorderLabels(orderedIds: number[]): Promise<ColorLabel[]> {
    const list = await invoke('reorder_color_labels', { orderedIds });
    this.#take(list);
    this.#changed();
    return this.labels.current;
  }

  async deleteLabel(labelId: number): Promise<void> {
    await invoke('delete_color_label', { labelId });
    this.labels.current = this.labels.current.filter((l) => l.id !== labelId);
    this.#changed();
  }
}

export const colorLabels = new ColorLabels();
