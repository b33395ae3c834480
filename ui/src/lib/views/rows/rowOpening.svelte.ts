// Opening a file from its row: one open at a time, the row dimmed while it
// runs, and a failure's short text on the row for 3 s.

import { SvelteSet } from 'svelte/reactivity';

import type { DisplayFile } from '$lib/views/displayItem';

/** Opens the row's file; answers the text to show on the row, or null when it opened. */
export type OpenFile = (file: DisplayFile) => Promise<string | null>;

const MESSAGE_MS = 3000;

export function useRowOpening(fileId: () => number, run: () => Promise<string | null>) {
  // Rows hand their elements on to other files as the list scrolls, so the
  // state belongs to the file it was started for and shows on that file only.
  const busy = new SvelteSet<number>();
  let message = $state<{ fileId: number; text: string } | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;

  async function open(): Promise<void> {
    const id = fileId();
    if (busy.has(id)) return;
    busy.add(id);
    try {
      const text = await run();
      if (text === null) return;
      message = { fileId: id, text };
      clearTimeout(timer);
      timer = setTimeout(() => (message = null), MESSAGE_MS);
    } finally {
      busy.delete(id);
    }
  }

  return {
    get busy() {
      return busy.has(fileId());
    },
    get message() {
      return message !== null && message.fileId === fileId() ? message.text : null;
    },
    open,
  };
}
