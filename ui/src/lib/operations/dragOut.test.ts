import { describe, expect, it } from 'vitest';

import type { EventName } from '$lib/bridge';
import { dragState } from '$lib/state/dragState.svelte';

import { bridge } from '../../test/fakeBridge';

import { mayLeaveWindow, startDragOut } from './dragOut';
import type { TransferItem } from './items';

const file = (id: number, path: string, isCloud = false): TransferItem => ({
  kind: 'file',
  id,
  sourceId: 1,
  path,
  name: path.split('/').pop()!,
  isCloud,
});

describe('dragging files out of the window', () => {
  it('lets only local files leave', () => {
    expect(mayLeaveWindow([file(1, '/a/x.txt'), file(2, '/a/y.txt')])).toBe(true);
    expect(mayLeaveWindow([file(1, '/a/x.txt'), file(2, '/c/y', true)])).toBe(false);
    expect(mayLeaveWindow([{ kind: 'folder', id: null, path: '/a', name: 'a', isCloud: false }])).toBe(false);
    expect(mayLeaveWindow([])).toBe(false);
  });

  it('hands the paths to the system drag and keeps the record with how it ended', async () => {
    bridge.answer('start_native_drag', null);
    expect(await startDragOut([file(1, '/home/u/a.txt'), file(2, '/home/u/b.txt')], true)).toBe(true);
    const args = bridge.calls[0].args as { paths: string[]; onEvent: { event: string } };
    expect(args.paths).toEqual(['/home/u/a.txt', '/home/u/b.txt']);
    expect(dragState.osDragOut).toMatchObject({ fileIds: [1, 2], originDir: '/home/u', copy: true });

    const channel = args.onEvent.event;
    expect(channel).toMatch(/^quillmoor:\/\/channel\//);
    bridge.emit(channel as EventName, { result: 'dropped', cursorPos: { x: 5, y: 6 } } as never);
    expect(dragState.osDragOut?.ended).toBe('dropped');
    expect(bridge.listenerCount(channel)).toBe(0);
  });

  it('forgets the record when the drag could not start', async () => {
    bridge.fail('start_native_drag', 'the primary mouse button is no longer held');
    expect(await startDragOut([file(1, '/home/u/a.txt')], false)).toBe(false);
    expect(dragState.osDragOut).toBeNull();
    const channel = (bridge.calls[0].args as { onEvent: { event: string } }).onEvent.event;
    expect(bridge.listenerCount(channel)).toBe(0);
  });
});
