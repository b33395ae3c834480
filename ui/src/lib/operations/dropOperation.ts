// Whether a drag inside the window copies or moves, from the keys held as it
// is let go. On Linux Ctrl copies and Shift forces a move, as in the desktop's
// file managers (the window manager keeps Alt+drag for moving windows);
// elsewhere Alt (Option) copies. Without a key a drag moves.

import { isLinuxPlatform } from '$lib/bridge/platform';

export type DropOperation = 'copy' | 'move';

export interface HeldKeys {
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function dropOperation(keys: HeldKeys, linux: boolean = isLinuxPlatform()): DropOperation {
  if (linux) return keys.ctrlKey && !keys.shiftKey ? 'copy' : 'move';
  return keys.altKey ? 'copy' : 'move';
}

/** The keys that change the operation during a drag. */
export const OPERATION_KEYS: ReadonlySet<string> = new Set(['Control', 'Shift', 'Alt']);
