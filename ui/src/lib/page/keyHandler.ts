// The window's key handler: the palette key works everywhere; every other key
// stands aside for dialogs and text fields, then Backspace goes up, Shift with
// an arrow extends the selection, and otherwise the first binding that
// matches gives the action.

import type { Binding } from '$lib/keyboard/actions';
import { matchKey } from '$lib/keyboard/keybindings';

import { isEditableElement } from './editRouting';

export interface KeyHandlerDeps {
  bindings(): readonly Binding[];
  modalOpen(): boolean;
  togglePalette(): void;
  /** Backspace without modifiers; answers whether it went anywhere. */
  backspace(): boolean;
  /** Whether the arrow keys act on the file list (not the sidebar). */
  fileListFocused(): boolean;
  isGridView(): boolean;
  gridItemsPerRow(): number;
  extendSelection(step: number): void;
  /** Performs a keyboard action (and notes it for the Edit menu's duplicate guard). */
  dispatch(action: string): void;
}

const VERTICAL: Readonly<Record<string, -1 | 1>> = { ArrowUp: -1, ArrowDown: 1 };
const HORIZONTAL: Readonly<Record<string, -1 | 1>> = { ArrowLeft: -1, ArrowRight: 1 };

function selectionStep(event: KeyboardEvent, deps: KeyHandlerDeps): number | null {
  if (!event.shiftKey || event.ctrlKey || event.metaKey || event.altKey || !deps.fileListFocused()) return null;
  if (event.key in VERTICAL) return VERTICAL[event.key] * (deps.isGridView() ? Math.max(1, deps.gridItemsPerRow()) : 1);
  if (deps.isGridView() && event.key in HORIZONTAL) return HORIZONTAL[event.key];
  return null;
}

export function handleWindowKeydown(event: KeyboardEvent, deps: KeyHandlerDeps): void {
  const bindings = deps.bindings();
  if (
    matchKey(
      event,
      bindings.filter((b) => b.action === 'openCommandPalette'),
    )
  ) {
    event.preventDefault();
    deps.togglePalette();
    return;
  }
  if (deps.modalOpen() || isEditableElement(event.target)) return;
  if (event.key === 'Backspace' && !event.ctrlKey && !event.metaKey && !event.altKey && deps.backspace()) {
    event.preventDefault();
    return;
  }
  const step = selectionStep(event, deps);
  if (step !== null) {
    event.preventDefault();
    deps.extendSelection(step);
    return;
  }
  const action = matchKey(event, bindings);
  if (!action) return;
  event.preventDefault();
  deps.dispatch(action);
}
