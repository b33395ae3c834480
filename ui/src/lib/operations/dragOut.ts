// Files dragged out of the window: once a pointer drag of plain local files
// leaves it, the native side takes over with a system drag that a file
// manager or mail program receives. The record of the drag stays after it
// ends, so that the files are known again if they are dropped back in.

import { invoke, openChannel } from '$lib/bridge';
import { dragState, dragTrace } from '$lib/state/dragState.svelte';

import type { TransferItem } from './items';

export interface DragEndMessage {
  result: 'dropped' | 'cancelled';
  cursorPos: { x: number; y: number };
}

const folderOf = (path: string): string => {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
};

/** Whether these items may leave the window: local files only. */
export const mayLeaveWindow = (items: readonly TransferItem[]): boolean =>
  items.length > 0 && items.every((i) => i.kind === 'file' && !i.isCloud);

/**
 * Starts the system drag; false when it could not start. No drag image is
 * passed: this build has no resource folder of images, so the desktop's
 * file icon is shown under the cursor.
 */
export async function startDragOut(items: readonly TransferItem[], copy: boolean): Promise<boolean> {
  const files = items.filter((i) => i.kind === 'file');
  const paths = files.map((f) => f.path);
  dragState.startOsDragOut(
    files.map((f) => f.id),
    paths,
    folderOf(paths[0]),
    copy,
  );
  const { channel, close } = await openChannel<DragEndMessage>((message) => {
    close();
    const record = window.__quillmoorOsDragOut;
    if (record && record.paths === paths) record.ended = message.result;
    dragTrace('os drag-out ended, record held for path matching', { ...message });
  });
  try {
    await invoke('start_native_drag', { paths, icon: '', onEvent: channel });
    dragTrace('os drag-out started', { paths });
    return true;
  } catch (failure) {
    close();
    dragState.endOsDragOut();
    dragTrace('os drag-out failed to start', { failure: String(failure) });
    console.error('Failed to start dragging files out of the window:', failure);
    return false;
  }
}
