// Opening a file from its row: one open at a time, the row dimmed while it
// runs, and a failure's short text on the row for 3 s.

import type { DisplayFile } from '$lib/views/displayItem';

/** Opens the row's file; answers the text to show on the row, or null when it opened. */
export type OpenFile = (file: DisplayFile) => Promise<string | null>;

const MESSAGE_MS = 3000;

export function useRowOpening(run: () => Promise<string | null>) {
  let busy = $state(false);
  let message = $state<string | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;

  async function open(): Promise<void> {
    if (busy) return;
    busy = true;
    try {
      const text = await run();
      if (text === null) return;
      message = text;
      clearTimeout(timer);
      timer = setTimeout(() => (message = null), MESSAGE_MS);
    } finally {
      busy = false;
    }
  }

  return {
    get busy() {
      return busy;
    },
    get message() {
      return message;
    },
    open
  };
}
