// Which part of the window the arrow keys move in, and the sidebar row they mark.

import { Value } from './value.svelte';

export type FocusArea = 'filelist' | 'sidebar';

export const focusArea = new Value<FocusArea>('filelist');

/** The sidebar row the keyboard marks; −1 for none. */
export const selectedSidebarIndex = new Value(-1);
