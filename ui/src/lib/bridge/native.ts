// The two ways the interface reaches the native side: invoke a named command
// and listen to a named event. Everything goes through the shim the native
// side injects as window.__quillmoor; tests install a transport of their own.

export type Payload = unknown;

/** One delivered event: its name, the listener's number and the payload. */
export interface NativeEvent<T = Payload> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = Payload> = (event: NativeEvent<T>) => void;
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

function transport(): Transport {
  const shim = override ?? (typeof window !== 'undefined' ? window.__quillmoor : undefined);
  if (!shim) throw new Error('The native bridge is not available');
  return shim;
}

/** Invokes a command; a command without arguments gets an empty object. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return transport().invoke(command, args ?? {}) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Listens to an event emitted to the application or to the window "main". */
export function listen<T = Payload>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  try {
    return transport().listen(event, handler as EventHandler);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The URL through which the web view loads a local file. */
export function assetUrl(path: string): string {
  const shim = override ?? (typeof window !== 'undefined' ? window.__quillmoor : undefined);
  if (shim?.convertFileSrc) return shim.convertFileSrc(path);
  return 'asset://localhost/' + encodeURIComponent(path);
}

/** The platform string the native side reports ("linux" here). */
export function platformString(): string {
  const shim = override ?? (typeof window !== 'undefined' ? window.__quillmoor : undefined);
  return shim?.platform ?? '';
}

/** The event a close request of the window is announced with. */
export const CLOSE_REQUESTED_EVENT = 'quillmoor://close-requested';

/** Runs `handler` on every close request of the window (which only hides it). */
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, () => handler());
}
