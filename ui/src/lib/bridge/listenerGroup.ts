import { listen, type EventHandler, type UnlistenFn } from './native';

/** A family of event handlers started and stopped together. */
export interface ListenerGroup {
  start(): Promise<void>;
  stop(): void;
  readonly started: boolean;
}

/**
 * One slot per event. Starting twice registers nothing new; a failed
 * registration leaves that slot and the later ones empty and rejects.
 */
export function createListenerGroup(handlers: Array<[string, EventHandler<any>]>): ListenerGroup {
  const slots: Array<UnlistenFn | null> = handlers.map(() => null);
  return {
    async start() {
      if (slots[0]) return;
      for (let i = 0; i < handlers.length; i++) {
        const [event, handler] = handlers[i];
        slots[i] = await listen(event, handler);
      }
    },
    stop() {
      for (let i = 0; i < slots.length; i++) {
        slots[i]?.();
        slots[i] = null;
      }
    },
    get started() {
      return slots[0] !== null;
    }
  };
}
