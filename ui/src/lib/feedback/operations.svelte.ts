// One record per file operation the native side reports progress for. A
// completed operation leaves no record; a failed or cancelled one stays for
// three seconds so its card can be read. The listener is registered when this
// module first loads and kept for the life of the interface.

import { listen, type OperationProgress, type OperationStatus } from '$lib/bridge';

export interface OperationRecord {
  id: string;
  action: string;
  status: OperationStatus;
  current: number;
  total: number;
  currentFile: string | null;
  error: string | null;
}

export const ENDED_CARD_MS = 3000;

const recordOf = (p: OperationProgress): OperationRecord => ({
  id: p.operationId,
  action: p.action,
  status: p.status,
  current: p.current,
  total: p.total,
  currentFile: p.currentFile ?? null,
  error: p.error ?? null,
});

export class Operations {
  #records = $state<OperationRecord[]>([]);

  get current(): readonly OperationRecord[] {
    return this.#records;
  }

  /** Replaces the record of the same id in place, or appends a new one. */
  apply(progress: OperationProgress): void {
    const record = recordOf(progress);
    const index = this.#records.findIndex((r) => r.id === record.id);
    if (record.status === 'completed') {
      if (index >= 0) this.#records.splice(index, 1);
      return;
    }
    if (index >= 0) this.#records[index] = record;
    else this.#records.push(record);
    if (record.status === 'failed' || record.status === 'cancelled') this.#removeLater(record.id);
  }

  #removeLater(id: string) {
    setTimeout(() => {
      const record = this.#records.find((r) => r.id === id);
      if (record && (record.status === 'failed' || record.status === 'cancelled')) this.remove(id);
    }, ENDED_CARD_MS);
  }

  remove(id: string): void {
    const index = this.#records.findIndex((r) => r.id === id);
    if (index >= 0) this.#records.splice(index, 1);
  }

  clear(): void {
    this.#records.length = 0;
  }
}

export const operations = new Operations();

listen('file-operation-progress', ({ payload }) => operations.apply(payload)).catch((failure) =>
  console.error('Failed to listen to file operation progress:', failure),
);
