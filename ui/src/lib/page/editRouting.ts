// The Edit menu's cut, copy, paste and select all. Their accelerators belong
// to the window's menu, so a key press may reach the page both as a key and
// as a menu event; the menu event is dropped when the key handler performed
// the same action just before. What the menu acts on follows the focus: the
// text of a field, nothing while a dialog is open, else the files.

import { invoke } from '$lib/bridge';

export type EditAction = 'cut' | 'copy' | 'paste' | 'selectAll';
export type EditRoute = 'text' | 'none' | 'files';

export const DUPLICATE_WINDOW_MS = 250;

/** An input field, a text area or an editable element. */
export function isEditableElement(element: EventTarget | Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || element.isContentEditable;
}

export function editRoute(focused: Element | null, modalOpen: boolean): EditRoute {
  if (isEditableElement(focused)) return 'text';
  return modalOpen ? 'none' : 'files';
}

export interface EditRouterDeps {
  now(): number;
  modalOpen(): boolean;
  focused(): Element | null;
  runFileAction(action: EditAction): void;
}

export function createEditRouter(deps: EditRouterDeps) {
  let last: { action: EditAction; at: number } | null = null;
  return {
    /** The key handler performed `action` now. */
    noteKeyAction(action: string): void {
      if (action === 'cut' || action === 'copy' || action === 'paste' || action === 'selectAll')
        last = { action, at: deps.now() };
    },
    /** Where a menu edit would go now: the focused field, the files, or nowhere (a dialog is open). */
    routeOf: (): EditRoute => editRoute(deps.focused(), deps.modalOpen()),
    /** A menu edit event; answers the route it took, or null when dropped as a duplicate. */
    async route(action: EditAction): Promise<EditRoute | null> {
      if (last && last.action === action && deps.now() - last.at < DUPLICATE_WINDOW_MS) return null;
      const focused = deps.focused();
      const route = editRoute(focused, deps.modalOpen());
      if (route === 'files') deps.runFileAction(action);
      else if (route === 'text') await editText(focused as HTMLElement, action);
      return route;
    },
  };
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A field whose text has a selection range (number and e-mail inputs have none). */
function selectableField(element: HTMLElement): TextField | null {
  if (!(element instanceof HTMLInputElement) && !(element instanceof HTMLTextAreaElement)) return null;
  try {
    return element.selectionStart === null ? null : element;
  } catch {
    return null;
  }
}

/** The caret ends after the new text; bound values follow through the "input" event. */
function replaceSelection(field: TextField, text: string): void {
  const start = field.selectionStart!;
  field.setRangeText(text, start, field.selectionEnd!, 'end');
  field.setSelectionRange(start + text.length, start + text.length);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

async function editText(element: HTMLElement, action: EditAction): Promise<void> {
  const field = selectableField(element);
  if (!field) return;
  if (action === 'selectAll') return field.select();
  if (action === 'paste') {
    let text: string;
    try {
      text = await invoke('plugin:clipboard-manager|read_text');
    } catch {
      return;
    }
    if (text) replaceSelection(field, text);
    return;
  }
  const selected = field.value.slice(field.selectionStart!, field.selectionEnd!);
  if (!selected || (field instanceof HTMLInputElement && field.type === 'password')) return;
  try {
    await invoke('plugin:clipboard-manager|write_text', { text: selected });
  } catch {
    return;
  }
  if (action === 'cut') replaceSelection(field, '');
}
