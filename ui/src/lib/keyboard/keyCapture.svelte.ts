// Listening for the next key press of an editor that records a binding. While
// it listens every press is caught before any other handler, so neither Escape
// nor Tab reaches the dialog around it; presses of modifiers alone are waited
// past, and Escape ends the listening.

import { isModifierOnly } from './capture';

export class KeyCapture<T> {
  /** What the next press is for, or null while not listening. */
  current = $state<T | null>(null);
  readonly #onPress: (press: KeyboardEvent, target: T) => void;
  readonly #onEnd: () => void;

  /** Made while a component starts: it listens for as long as the component lives. */
  constructor(onPress: (press: KeyboardEvent, target: T) => void, onEnd: () => void = () => {}) {
    this.#onPress = onPress;
    this.#onEnd = onEnd;
    $effect(() => {
      if (this.current === null) return;
      window.addEventListener('keydown', this.#caught, true);
      return () => window.removeEventListener('keydown', this.#caught, true);
    });
  }

  start(target: T): void {
    this.current = target;
  }

  end(): void {
    this.current = null;
    this.#onEnd();
  }

  #caught = (event: KeyboardEvent): void => {
    event.preventDefault();
    event.stopImmediatePropagation();
    const target = this.current;
    if (target === null || isModifierOnly(event)) return;
    if (event.key === 'Escape') return this.end();
    this.#onPress(event, target);
  };
}
