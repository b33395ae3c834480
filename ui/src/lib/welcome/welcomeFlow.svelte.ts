// The welcome's conversation: three steps, adding the first sources (a quick
// pick, a chosen folder, a cloud account) with their refusals explained in
// place or by the add-folder dialogs, and the way out (the tour or not).

import { isLocalSource } from '$lib/bridge';
import { pickFolder, type SystemDriveMode } from '$lib/sources/addFolderFlow.svelte';
import { mapAddFolderOutcome, platformIsMac, type OverlapDetails } from '$lib/sources/addFolderOutcome';
import { cancelOAuth, connectDropbox, connectOneDrive } from '$lib/sources/cloudConnection.svelte';
import { settings } from '$lib/state/settings.svelte';
import { addLocalSource, checkSourcePath, isSystemDriveRoot } from '$lib/state/sourceOperations';
import { sources } from '$lib/state/sources.svelte';
import { selectSource } from '$lib/state/sourceSelection';
import { walkthrough } from '$lib/walkthrough/walkthrough.svelte';

import { resolveQuickPicks, type QuickPick } from './quickPicks';

export type WelcomeMode = 'first-run' | 'replay';
export type CloudProvider = 'onedrive' | 'dropbox';

export const STEP_COUNT = 3;

export interface InlineError {
  title: string;
  detail: string;
}

const CONNECT = { onedrive: connectOneDrive, dropbox: connectDropbox } as const;

export class WelcomeFlow {
  step = $state(1);
  quickPicks = $state<QuickPick[]>([]);
  adding = $state(false);
  connecting = $state<CloudProvider | null>(null);
  finishing = $state(false);
  error = $state<InlineError | null>(null);
  overlap = $state<OverlapDetails | null>(null);
  overlapOpen = $state(false);
  systemDrive = $state<{ path: string; mode: SystemDriveMode } | null>(null);
  systemDriveOpen = $state(false);

  readonly busy = $derived(this.adding || this.connecting !== null || this.finishing);
  #gone = false;

  constructor(readonly mode: WelcomeMode = 'first-run') {}

  /** Looks the picks up once; an answer that arrives after the welcome has gone is dropped. */
  async loadQuickPicks(): Promise<void> {
    const picks = await resolveQuickPicks();
    if (!this.#gone) this.quickPicks = picks;
  }

  dispose(): void {
    this.#gone = true;
  }

  isAdded(pick: QuickPick): boolean {
    return sources.current.some((s) => isLocalSource(s) && s.path === pick.path);
  }

  next(): void {
    this.error = null;
    this.step = Math.min(STEP_COUNT, this.step + 1);
  }

  back(): void {
    this.error = null;
    this.step = Math.max(1, this.step - 1);
  }

  /** Adds a folder as it is, with no name or skip patterns of its own. */
  async addPath(path: string): Promise<void> {
    this.error = null;
    this.adding = true;
    try {
      const outcome = await addLocalSource(path);
      if (outcome.type === 'success') selectSource(outcome.source.id);
      else this.#explain(mapAddFolderOutcome(outcome, path, platformIsMac()));
    } catch (failure) {
      console.error('Failed to add folder from the welcome:', failure);
      this.error = { title: "Couldn't add that folder", detail: 'Something went wrong. Please try again.' };
    } finally {
      this.adding = false;
    }
  }

  #explain(decision: ReturnType<typeof mapAddFolderOutcome>): void {
    if (decision.kind === 'overlap') {
      this.overlap = decision;
      this.overlapOpen = true;
    } else if (decision.kind === 'systemRoot') this.#openSystemDrive(decision.path, 'blocked');
    else if (decision.kind === 'inlineError') this.error = { title: decision.title, detail: decision.detail };
  }

  #openSystemDrive(path: string, mode: SystemDriveMode): void {
    this.systemDrive = { path, mode };
    this.systemDriveOpen = true;
  }

  quickPick(pick: QuickPick): Promise<void> | void {
    if (this.isAdded(pick)) {
      this.error = { title: 'Already added', detail: `${pick.label} is already one of your sources.` };
      return;
    }
    return this.addPath(pick.path);
  }

  /** "Choose a folder…": the picker, the system drive's question where it applies, then the add. */
  async chooseFolder(): Promise<void> {
    this.error = null;
    let path: string | null;
    try {
      path = await pickFolder();
    } catch (failure) {
      console.error('Failed to open the folder picker from the welcome:', failure);
      this.error = { title: "Couldn't open the folder picker", detail: 'Please try again.' };
      return;
    }
    if (path === null) return;
    if (!(await isSystemDriveRoot(path))) return this.addPath(path);
    await this.#askAboutSystemDrive(path);
  }

  async #askAboutSystemDrive(path: string): Promise<void> {
    try {
      const outcome = await checkSourcePath(path);
      if (outcome.type === 'systemRootBlocked') this.#explain(mapAddFolderOutcome(outcome, path, platformIsMac()));
      else this.#openSystemDrive(path, 'confirm');
    } catch (failure) {
      console.error('Failed to check the folder from the welcome:', failure);
      this.error = { title: "Couldn't add that folder", detail: 'Something went wrong. Please try again.' };
    }
  }

  /** "Add anyway" of the system drive's question. */
  confirmSystemDrive(): Promise<void> | void {
    const asked = this.systemDrive;
    this.systemDriveOpen = false;
    this.systemDrive = null;
    if (asked?.mode === 'confirm') return this.addPath(asked.path);
  }

  closeSystemDrive(): void {
    this.systemDriveOpen = false;
    this.systemDrive = null;
  }

  closeOverlap(): void {
    this.overlapOpen = false;
    this.overlap = null;
  }

  async connect(provider: CloudProvider): Promise<void> {
    this.error = null;
    this.connecting = provider;
    try {
      const source = await CONNECT[provider]();
      if (source) selectSource(source.id);
    } finally {
      this.connecting = null;
    }
  }

  /** The sign-in that runs ends; its connect call then returns. */
  cancelConnect(): Promise<void> {
    return cancelOAuth();
  }

  /** "Take the tour": in first-run mode the main page starts it once the first run is marked done. */
  takeTour(onClose: () => void): Promise<void> {
    return this.#finish(async () => {
      if (this.mode === 'replay') {
        onClose();
        walkthrough.start();
      } else await markFirstRunCompleted();
    });
  }

  explore(onClose: () => void): Promise<void> {
    return this.#finish(async () => {
      if (this.mode === 'replay') return onClose();
      await walkthrough.skip();
      await markFirstRunCompleted();
    });
  }

  async #finish(run: () => Promise<void>): Promise<void> {
    if (this.busy) return;
    this.finishing = true;
    try {
      await run();
    } finally {
      this.finishing = false;
    }
  }
}

/** Marks the first run done; the page moves on even when the write fails (and logs it). */
async function markFirstRunCompleted(): Promise<void> {
  await settings.markFirstRunCompleted().catch(() => {});
}
