// Keeps Tab and Shift+Tab inside an element and, unless told not to, focuses
// its first control when the trap starts. Built on the focus-trap library.

import { createFocusTrap, type FocusTrap } from 'focus-trap';

export interface FocusTrapOptions {
  enabled?: boolean;
  skipAutoFocus?: boolean;
}

function activate(node: HTMLElement, { enabled = true, skipAutoFocus = false }: FocusTrapOptions): FocusTrap | null {
  if (!enabled) return null;
  const trap = createFocusTrap(node, {
    initialFocus: skipAutoFocus ? false : undefined,
    // With nothing focusable inside, Tab keeps the focus on the element itself.
    fallbackFocus: node,
    delayInitialFocus: false,
    // The frame handles Escape and clicks outside itself.
    escapeDeactivates: false,
    allowOutsideClick: true,
    returnFocusOnDeactivate: true,
  });
  trap.activate();
  return trap;
}

/** A Svelte action: `use:focusTrap={{ enabled, skipAutoFocus }}`. */
export function focusTrap(node: HTMLElement, options: FocusTrapOptions = {}) {
  let trap = activate(node, options);
  return {
    update(next: FocusTrapOptions = {}) {
      trap?.deactivate({ returnFocus: false });
      trap = activate(node, next);
    },
    destroy() {
      trap?.deactivate();
      trap = null;
    },
  };
}
