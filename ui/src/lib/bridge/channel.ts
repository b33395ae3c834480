// Callback channels: a command given a channel answers a stream of messages
// on a private event, which only the handler opened here listens to.

import type { Channel } from './records/settings';
import { listenRaw, type UnlistenFn } from './native';

let next = 0;

export interface OpenChannel {
  channel: Channel;
  close: UnlistenFn;
}

/** Listens before the channel is handed to a command, so no message is missed. */
export async function openChannel<T>(handler: (message: T) => void): Promise<OpenChannel> {
  next += 1;
  const event = `quillmoor://channel/${Date.now().toString(36)}-${next}`;
  const close = await listenRaw(event, (e) => handler(e.payload as T));
  return { channel: { event }, close };
}
