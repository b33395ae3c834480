import { afterEach, describe, expect, it } from 'vitest';

import {
  createListenerGroup,
  failureText,
  invoke,
  isDropboxSource,
  isInvalidQuery,
  isLinuxPlatform,
  isOneDriveSource,
  isPoolExhausted,
  isReadCancelled,
  listen,
  setTransport,
  type EventHandler,
  type Transport
} from './index';

// A transport that records invocations and delivers events like the shim.
function fakeTransport() {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const handlers = new Map<number, [string, EventHandler]>();
  let next = 1;
  const transport: Transport = {
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (command === 'fails') throw 'Failed to do it';
      return { echoed: args };
    },
    listen: async (event, handler) => {
      const id = next++;
      handlers.set(id, [event, handler]);
      return () => handlers.delete(id);
    },
    platform: 'linux'
  };
  const emit = (event: string, payload: unknown) => {
    for (const [id, [name, handler]] of handlers) if (name === event) handler({ event, id, payload });
  };
  return { transport, calls, emit, handlers };
}

afterEach(() => setTransport(null));

describe('invoke and listen', () => {
  it('gives a command without arguments an empty object', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    await invoke('share_available');
    expect(fake.calls).toEqual([['share_available', {}]]);
  });

  it('rejects with the native failure text', async () => {
    setTransport(fakeTransport().transport);
    await expect(invoke('fails')).rejects.toBe('Failed to do it');
  });

  it('rejects instead of throwing when no bridge exists', async () => {
    await expect(invoke('anything')).rejects.toThrow('The native bridge is not available');
  });

  it('stops delivering once released', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const seen: unknown[] = [];
    const unlisten = await listen('trigger-sync', (e) => seen.push(e.payload));
    fake.emit('trigger-sync', 1);
    unlisten();
    fake.emit('trigger-sync', 2);
    expect(seen).toEqual([1]);
  });
});

describe('listener groups', () => {
  it('starting twice then stopping once leaves no listener', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const group = createListenerGroup([
      ['setting-changed', () => {}],
      ['font-size-changed', () => {}]
    ]);
    await group.start();
    await group.start();
    expect(fake.handlers.size).toBe(2);
    group.stop();
    expect(fake.handlers.size).toBe(0);
    expect(group.started).toBe(false);
    group.stop();
    await group.start();
    expect(fake.handlers.size).toBe(2);
  });

  it('a failed registration leaves that slot and the later ones empty', async () => {
    const fake = fakeTransport();
    let count = 0;
    setTransport({
      ...fake.transport,
      listen: (event, handler) => (++count === 2 ? Promise.reject('no') : fake.transport.listen(event, handler))
    });
    const group = createListenerGroup([
      ['a', () => {}],
      ['b', () => {}],
      ['c', () => {}]
    ]);
    await expect(group.start()).rejects.toBe('no');
    expect([...fake.handlers.values()].map(([name]) => name)).toEqual(['a']);
  });
});

describe('failure markers', () => {
  it.each([
    ['Failed: READ_CANCELLED by newer read', true, false, false],
    ['INVALID_QUERY: unexpected )', false, true, false],
    ['Failed to search: INVALID_QUERY: x', false, false, false],
    ['Connection pool error: busy', false, false, true],
    ['timed out waiting for connection', false, false, true]
  ])('%s', (text, cancelled, invalid, pool) => {
    expect(isReadCancelled(text)).toBe(cancelled);
    expect(isInvalidQuery(text)).toBe(invalid);
    expect(isPoolExhausted(text)).toBe(pool);
  });

  it('never takes a non-text failure for a marker', () => {
    const failure = new Error('READ_CANCELLED');
    expect(isReadCancelled(failure)).toBe(false);
    expect(isInvalidQuery({ message: 'INVALID_QUERY:' })).toBe(false);
    expect(failureText(failure)).toBe('READ_CANCELLED');
    expect(failureText('plain')).toBe('plain');
    expect(failureText(42)).toBe('42');
  });
});

describe('sources and platform', () => {
  it('tells cloud providers apart', () => {
    expect(isDropboxSource({ type: 'cloud', provider: 'dropbox' })).toBe(true);
    expect(isDropboxSource({ type: 'network', provider: 'dropbox' })).toBe(false);
    expect(isOneDriveSource({ type: 'cloud', provider: 'onedrive' })).toBe(true);
  });

  it('recognises Linux in the platform string', () => {
    expect(isLinuxPlatform('Linux x86_64')).toBe(true);
    expect(isLinuxPlatform('MacIntel')).toBe(false);
  });
});
