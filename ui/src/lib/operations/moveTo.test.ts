import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ConflictInfo, ResolutionChoice } from '$lib/bridge';
import { conflictStore } from '$lib/state/conflicts.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { moveFilesTo } from './moveTo';

const clash: ConflictInfo = {
  sourcePath: '/data/a.txt',
  destinationPath: '/dest/a.txt',
  sourceSize: 1,
  sourceModified: 0,
  destinationSize: 1,
  destinationModified: 0,
  isFolder: false,
  canReplace: true,
};

afterEach(() => {
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
});

describe('Move To', () => {
  it.each<[ResolutionChoice, number, string[]]>([
    ['skip', 0, []],
    ['replace', 1, ['File moved']],
  ])('answered with %s toasts what was moved', async (choice, filesProcessed, shown) => {
    bridge.answer('plugin:dialog|open', '/dest').answer('check_cross_source', {
      isCrossSource: false,
      sourceNames: [],
      destinationType: 'local',
      destinationName: 'dest',
    });
    let round = 0;
    bridge.answer('move_files', () =>
      round++ === 0
        ? { type: 'conflicts', conflicts: [clash], operationId: 'op' }
        : { type: 'success', filesProcessed, newFileIds: [] },
    );
    const hooks = { clearSelection: vi.fn(), refresh: vi.fn() };
    const moving = moveFilesTo([5], hooks);
    await vi.waitFor(() => expect(conflictStore.current).not.toBeNull());
    conflictStore.complete({ [clash.sourcePath]: choice });
    await moving;
    expect(bridge.calls.filter((c) => c.command === 'move_files').at(-1)?.args).toMatchObject({
      conflictResolutions: { [clash.sourcePath]: choice },
    });
    expect(toasts.current.map((t) => t.message)).toEqual(shown);
  });
});
