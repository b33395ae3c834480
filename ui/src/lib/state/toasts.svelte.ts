// Short messages in the window's corner that vanish by themselves; every part
// of the interface reports outcomes through here.

import { withoutOsErrorCodes } from '$lib/bridge/errors';

export type ToastType = 'info' | 'success' | 'error';

export interface ToastAction {
  label: string;
  callback: () => void;
}

export interface Toast {
  id: number;
  message: string;
  type: ToastType;
  action?: ToastAction;
}

export interface ToastOptions {
  duration?: number;
  action?: ToastAction;
}

const PLAIN_MS = 5000;
const WITH_ACTION_MS = 10000;

export class Toasts {
  #items = $state<Toast[]>([]);
  #nextId = 0;

  /** The visible toasts, oldest first. */
  get current(): readonly Toast[] {
    return this.#items;
  }

  show(message: string, type: ToastType = 'info', options: ToastOptions = {}): void {
    const toast: Toast = { id: this.#nextId++, message, type, action: options.action };
    this.#items.push(toast);
    // The timer runs on even when the toast is dismissed earlier; removing an absent id changes nothing.
    const duration = options.duration ?? (options.action ? WITH_ACTION_MS : PLAIN_MS);
    setTimeout(() => this.dismiss(toast.id), duration);
  }

  error(message: string): void {
    this.show(withoutOsErrorCodes(message), 'error');
  }

  success(message: string): void {
    this.show(message, 'success');
  }

  info(message: string): void {
    this.show(message, 'info');
  }

  dismiss(id: number): void {
    const index = this.#items.findIndex((t) => t.id === id);
    if (index >= 0) this.#items.splice(index, 1);
  }
}

export const toasts = new Toasts();
