import type { EventName, Events } from './events';
import { listen, type EventHandler, type UnlistenFn } from './native';

/** A family of event handlers started and stopped together. */
export interface ListenerGroup {
  start(): Promise<void>;
  stop(): void;
  readonly started: boolean;
}

/** The handlers of a group, one per event; typed by the event map. */
export type GroupHandlers = { [E in EventName]?: EventHandler<Events[E]> };

/**
 * One slot per event, in the order given. Starting twice registers nothing
 * new; a failed registration leaves that slot and the later ones empty and
 * rejects.
 */
export function createListenerGroup(handlers: GroupHandlers): ListenerGroup {
  const entries = Object.entries(handlers) as Array<[EventName, EventHandler<never>]>;
  const slots: Array<UnlistenFn | null> = entries.map(() => null);
  return {
    async start() {
      if (slots[0]) return;
      for (let i = 0; i < entries.length; i++) {
        const [event, handler] = entries[i];
        slots[i] = await listen(event, handler as EventHandler<Events[typeof event]>);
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
    },
  };
}
