// The two ways the interface reaches the native side: invoke a named command
// and listen to a named event. Everything goes through the shim the native
// side injects as window.__quillmoor; tests install a transport of their own.

import type { CommandName, InvokeArgs, ResultOf } from './commands';
import type { EventName, Events } from './events';

/** One delivered event: its name, the listener's number and the payload. */
export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

/** What the native shim offers to the page. */
export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
  convertFileSrc?(path: string): string;
  platform?: string;
}

declare global {
  interface Window {
    __quillmoor?: Transport;
  }
}

let override: Transport | null = null;

/** Replaces the native shim (tests); null restores it. */
export function setTransport(transport: Transport | null): void {
  override = transport;
}

function currentShim(): Transport | undefined {
  return override ?? (typeof window !== 'undefined' ? window.__quillmoor : undefined);
}

function transport(): Transport {
  const shim = currentShim();
  if (!shim) throw new Error('The native bridge is not available');
  return shim;
}

/** Invokes a command; a command without arguments gets an empty object. */
export function invoke<C extends CommandName>(command: C, ...[args]: InvokeArgs<C>): Promise<ResultOf<C>> {
  try {
    return transport().invoke(command, (args ?? {}) as Record<string, unknown>) as Promise<ResultOf<C>>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Listens to an event emitted to the application or to the window "main". */
export function listen<E extends EventName>(event: E, handler: EventHandler<Events[E]>): Promise<UnlistenFn> {
  try {
    return transport().listen(event, handler as EventHandler);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Listens to an event outside the named table (a callback channel's private event). */
export function listenRaw(event: string, handler: EventHandler): Promise<UnlistenFn> {
  try {
    return transport().listen(event, handler);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The URL through which the web view loads a local file. */
export function assetUrl(path: string): string {
  const shim = currentShim();
  if (shim?.convertFileSrc) return shim.convertFileSrc(path);
  return 'asset://localhost/' + encodeURIComponent(path);
}

/** The platform string the native side reports ("linux" here). */
export function platformString(): string {
  return currentShim()?.platform ?? '';
}

/** Runs `handler` on every close request of the window (which only hides it). */
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return listen('quillmoor://close-requested', () => handler());
}
