import { afterEach, describe, expect, it } from 'vitest';

import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';

import {
  classifyFailure,
  createListenerGroup,
  failureText,
  invoke,
  isDropboxSource,
  isInvalidQuery,
  hasAutostartHandler,
  isLinuxPlatform,
  isLocalSource,
  isOneDriveSource,
  isPoolExhausted,
  isQuietFailure,
  isReadCancelled,
  listen,
  setTransport,
  type Source,
} from './index';

afterEach(() => setTransport(null));

describe('invoke and listen', () => {
  it('gives a command without arguments an empty object', async () => {
    bridge.answer('share_available', false);
    await invoke('share_available');
    expect(bridge.calls).toEqual([{ command: 'share_available', args: {} }]);
  });

  it('rejects with the native failure text', async () => {
    bridge.fail('get_font_size', 'Failed to read setting: disk I/O error');
    await expect(invoke('get_font_size')).rejects.toBe('Failed to read setting: disk I/O error');
  });

  it('rejects instead of throwing when no bridge exists', async () => {
    const shim = window.__quillmoor;
    delete window.__quillmoor;
    try {
      await expect(invoke('share_available')).rejects.toThrow('The native bridge is not available');
      await expect(listen('trigger-sync', () => {})).rejects.toThrow('The native bridge is not available');
    } finally {
      window.__quillmoor = shim;
    }
  });

  it('delivers payloads until released, and nothing emitted before registration', async () => {
    const seen: unknown[] = [];
    bridge.emit('sync-interval-changed', 5);
    const unlisten = await listen('sync-interval-changed', (e) => seen.push(e.payload));
    bridge.emit('sync-interval-changed', 15);
    unlisten();
    bridge.emit('sync-interval-changed', 30);
    expect(seen).toEqual([15]);
  });
});

describe('listener groups', () => {
  it('starting twice then stopping once leaves no listener; it can start again', async () => {
    const group = createListenerGroup({ 'setting-changed': () => {}, 'font-size-changed': () => {} });
    await group.start();
    await group.start();
    expect(bridge.listenerCount('setting-changed') + bridge.listenerCount('font-size-changed')).toBe(2);
    group.stop();
    expect(bridge.listenerCount('setting-changed') + bridge.listenerCount('font-size-changed')).toBe(0);
    expect(group.started).toBe(false);
    group.stop();
    await group.start();
    expect(bridge.listenerCount('font-size-changed')).toBe(1);
    group.stop();
  });

  it('a failed registration leaves that slot and the later ones empty', async () => {
    let count = 0;
    const registered: string[] = [];
    setTransport({
      invoke: bridge.invoke.bind(bridge),
      listen: async (event) => {
        if (++count === 2) throw 'no';
        registered.push(event);
        return () => {};
      },
    });
    const group = createListenerGroup({
      'migration-start': () => {},
      'migration-progress': () => {},
      'migration-error': () => {},
    });
    await expect(group.start()).rejects.toBe('no');
    expect(registered).toEqual(['migration-start']);
  });
});

describe('failures', () => {
  it.each([
    ['Failed: READ_CANCELLED by newer read', { type: 'readCancelled' }],
    ['INVALID_QUERY: Unbalanced parenthesis', { type: 'invalidQuery', message: 'Unbalanced parenthesis' }],
    ['Failed to search: INVALID_QUERY: x', { type: 'message', text: 'Failed to search: INVALID_QUERY: x' }],
    ['Connection pool error: busy', { type: 'poolExhausted', text: 'Connection pool error: busy' }],
    ['timed out waiting for connection', { type: 'poolExhausted', text: 'timed out waiting for connection' }],
    ['Failed to load files: gone', { type: 'message', text: 'Failed to load files: gone' }],
  ])('%s', (text, kind) => {
    expect(classifyFailure(text)).toEqual(kind);
    expect(isQuietFailure(text)).toBe(kind.type !== 'message');
  });

  it('never takes a non-text failure for a marker', () => {
    const failure = new Error('READ_CANCELLED');
    expect(isReadCancelled(failure)).toBe(false);
    expect(isInvalidQuery({ message: 'INVALID_QUERY:' })).toBe(false);
    expect(isPoolExhausted(new Error('Connection pool error'))).toBe(false);
    expect(classifyFailure(failure)).toEqual({ type: 'message', text: 'READ_CANCELLED' });
    expect(failureText('plain')).toBe('plain');
    expect(failureText(42)).toBe('42');
  });

  it('says a system error in words, without its number', () => {
    const failure = 'Failed to copy: /data/a.txt: No such file or directory (os error 2)';
    expect(failureText(failure)).toBe('Failed to copy: /data/a.txt: No such file or directory');
    expect(failureText(new Error('Permission denied (os error 13); skipped 2'))).toBe('Permission denied; skipped 2');
    toasts.error(failure);
    expect(toasts.current.at(-1)?.message).toBe('Failed to copy: /data/a.txt: No such file or directory');
    expect(failureText('Disk quota (os error) is a name')).toBe('Disk quota (os error) is a name');
  });
});

describe('sources and platform', () => {
  it('tells kinds and cloud providers apart', () => {
    const dropbox = { type: 'cloud', provider: 'dropbox' } as Source;
    expect(isDropboxSource(dropbox)).toBe(true);
    expect(isOneDriveSource(dropbox)).toBe(false);
    expect(isDropboxSource({ type: 'network', provider: 'dropbox' } as never)).toBe(false);
    expect(isOneDriveSource({ type: 'cloud', provider: 'onedrive' } as Source)).toBe(true);
    const local = { type: 'local', path: '/home/u/Pictures' } as Source;
    // The predicate narrows the union: `path` is reachable without a cast.
    expect(isLocalSource(local) ? local.path : null).toBe('/home/u/Pictures');
  });

  it('recognises Linux in the platform string', () => {
    expect(isLinuxPlatform('Linux x86_64')).toBe(true);
    expect(isLinuxPlatform('MacIntel')).toBe(false);
  });

  it('offers launch at login where the platform has an autostart handler', () => {
    const cases: Array<[string, boolean]> = [
      ['linux', true],
      ['Linux x86_64', true],
      ['MacIntel', true],
      ['Win32', true],
      ['FreeBSD amd64', false],
      ['', false],
    ];
    for (const [platform, offered] of cases) expect(hasAutostartHandler(platform), platform).toBe(offered);
  });
});
