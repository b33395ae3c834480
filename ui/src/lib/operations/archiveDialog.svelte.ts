// The archive contents dialog: which archive it shows, and what runs after
// an extraction (the main page refreshes the active view).

export interface ArchiveDialogData {
  archiveId: number;
  archiveName: string;
  archivePath: string;
  archiveSize: string;
}

class ArchiveDialog {
  open = $state(false);
  data = $state<ArchiveDialogData | null>(null);
  #onExtracted: (() => void) | null = null;

  openDialog(archive: { id: number; name: string; path: string; sizeFormatted: string }): void {
    this.data = {
      archiveId: archive.id,
      archiveName: archive.name,
      archivePath: archive.path,
      archiveSize: archive.sizeFormatted,
    };
    this.open = true;
  }

  closeDialog(): void {
    this.open = false;
    this.data = null;
  }

  setOnExtracted(callback: (() => void) | null): void {
    this.#onExtracted = callback;
  }

  notifyExtracted(): void {
    this.#onExtracted?.();
  }
}

export const archiveDialog = new ArchiveDialog();
