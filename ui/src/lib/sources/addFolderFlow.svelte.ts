// The conversation of adding a local folder: pick it, let the native side
// check it, then refuse with a reason, offer a filtered view of a folder an
// existing source covers, confirm the system drive, or ask for a name and
// skip patterns and add it. One add runs at a time.

import { failureText, invoke, type AddSourceResult } from '$lib/bridge';
import { addLocalSource, checkSourcePath, isSystemDriveRoot } from '$lib/state/sourceOperations';
import { toasts } from '$lib/state/toasts.svelte';

import { overlapOf, refusalToast, type OverlapDetails } from './addFolderOutcome';

export type SystemDriveMode = 'blocked' | 'confirm';

export const PICKER_TITLE = 'Select a folder to index';

/** The chosen directory, or null when the user cancelled or the answer is not one path. */
export async function pickFolder(): Promise<string | null> {
  const answer = await invoke('plugin:dialog|open', { title: PICKER_TITLE, directory: true, multiple: false });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

export class AddFolderFlow {
  chosenFolder = $state<string | null>(null);
  busy = $state(false);
  overlap = $state<OverlapDetails | null>(null);
  overlapOpen = $state(false);
  systemDriveMode = $state<SystemDriveMode>('blocked');
  systemDrivePath = $state('');
  systemDriveOpen = $state(false);
  nameOpen = $state(false);
  #starting = false;

  /** The menu's "Add Folder": the picker, then the check. */
  async start(): Promise<void> {
    if (this.#starting || this.busy) return;
    this.#starting = true;
    try {
      const path = await pickFolder();
      if (path !== null) await this.#checked(path, await checkSourcePath(path));
    } catch (failure) {
      console.error('Error opening folder picker:', failure);
      toasts.error(`Failed to open folder picker: ${failureText(failure)}`);
    } finally {
      this.#starting = false;
    }
  }

  async #checked(path: string, outcome: AddSourceResult): Promise<void> {
    if (outcome.type !== 'valid') return this.#refused(outcome);
    this.chosenFolder = path;
    if (await isSystemDriveRoot(path)) this.#openSystemDrive('confirm', path);
    else this.nameOpen = true;
  }

  /** Every answer but "valid" and "success": a dialog or a toast. */
  #refused(outcome: AddSourceResult): void {
    if (outcome.type === 'pathOverlap') {
      this.overlap = overlapOf(outcome);
      this.overlapOpen = true;
      return;
    }
    if (outcome.type === 'systemRootBlocked') return this.#openSystemDrive('blocked', outcome.path);
    const toast = refusalToast(outcome);
    if (toast) toasts.error(toast);
  }

  #openSystemDrive(mode: SystemDriveMode, path: string): void {
    this.systemDriveMode = mode;
    this.systemDrivePath = path;
    this.systemDriveOpen = true;
  }

  /** "Add anyway": on to the naming dialog for the chosen folder. */
  confirmSystemDrive(): void {
    this.systemDriveOpen = false;
    if (this.chosenFolder !== null) this.nameOpen = true;
  }

  closeSystemDrive(): void {
    if (this.systemDriveMode === 'confirm') this.chosenFolder = null;
    this.systemDriveOpen = false;
  }

  closeOverlap(): void {
    this.overlapOpen = false;
    this.overlap = null;
  }

  /** The naming dialog's confirmation; a second one while an add runs is ignored. */
  async add(name: string, patterns: string[]): Promise<void> {
    const folder = this.chosenFolder;
    if (folder === null || this.busy) return;
    this.busy = true;
    try {
      const outcome = await addLocalSource(folder, name, patterns);
      if (outcome.type !== 'success') this.#refused(outcome);
    } catch (failure) {
      console.error('Error adding source:', failure);
      toasts.error(`Failed to add source: ${failureText(failure)}`);
    } finally {
      this.busy = false;
      this.chosenFolder = null;
    }
  }
}
