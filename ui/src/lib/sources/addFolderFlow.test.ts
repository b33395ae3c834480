import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AddSourceResult } from '$lib/bridge';
import { sources } from '$lib/state/sources.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import { AddFolderFlow, PICKER_TITLE } from './addFolderFlow.svelte';
import { mapAddFolderOutcome, overlapFolderName, proposedSourceName, withPattern } from './addFolderOutcome';

const photos = localSource(1, 'Photos', { path: '/home/a/Photos' });
const errors = () => toasts.current.filter((t) => t.type === 'error').map((t) => t.message);

/** What a flow shows once it has settled. */
function shownBy(flow: AddFolderFlow) {
  return {
    name: flow.nameOpen,
    overlap: flow.overlapOpen ? flow.overlap?.overlapType : null,
    systemDrive: flow.systemDriveOpen ? flow.systemDriveMode : null,
    chosen: flow.chosenFolder,
    errors: errors(),
  };
}

function answerPicker(path: unknown) {
  bridge.answer('plugin:dialog|open', () => path);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  sources.current = [photos];
});
afterEach(() => vi.restoreAllMocks());

describe('adding a folder', () => {
  const overlap = (type: 'child' | 'parent'): AddSourceResult => ({
    type: 'pathOverlap',
    new_path: '/home/a/Photos/2024',
    existing_source: photos,
    overlap_type: type,
  });
  const nothing = { name: false, overlap: null, systemDrive: null, chosen: null, errors: [] };

  // What the native check answers, and what the user sees next.
  const checks: Array<{
    outcome: AddSourceResult;
    systemRoot?: boolean | 'fails';
    shows: Partial<ReturnType<typeof shownBy>>;
  }> = [
    { outcome: { type: 'valid' }, shows: { name: true, chosen: '/picked' } },
    { outcome: { type: 'valid' }, systemRoot: true, shows: { systemDrive: 'confirm', chosen: '/picked' } },
    { outcome: { type: 'valid' }, systemRoot: 'fails', shows: { name: true, chosen: '/picked' } },
    { outcome: overlap('child'), shows: { overlap: 'child' } },
    { outcome: overlap('parent'), shows: { overlap: 'parent' } },
    { outcome: { type: 'systemRootBlocked', path: '/' }, shows: { systemDrive: 'blocked' } },
    { outcome: { type: 'alreadyExists', path: '/picked' }, shows: { errors: ['This folder is already added'] } },
    {
      outcome: { type: 'permissionDenied', path: '/picked' },
      shows: { errors: ['Permission denied to access this folder'] },
    },
    {
      outcome: { type: 'notADirectory', path: '/picked' },
      shows: { errors: ['The selected path is not a directory'] },
    },
    {
      outcome: { type: 'error', message: 'Path does not exist: /picked' },
      shows: { errors: ['Path does not exist: /picked'] },
    },
  ];

  it.each(checks)(
    'after "$outcome.type" (system root: $systemRoot)',
    async ({ outcome, systemRoot = false, shows }) => {
      answerPicker('/picked');
      bridge.answer('check_source_path', outcome);
      if (systemRoot === 'fails') bridge.fail('is_system_drive_root', 'broken');
      else bridge.answer('is_system_drive_root', systemRoot);
      const flow = new AddFolderFlow();
      await flow.start();
      expect(shownBy(flow)).toEqual({ ...nothing, ...shows });
      expect(bridge.calls[0]).toEqual({
        command: 'plugin:dialog|open',
        args: { title: PICKER_TITLE, directory: true, multiple: false },
      });
    },
  );

  it.each([null, ['/a', '/b'], ''])('ends silently when the picker answers %j', async (answer) => {
    answerPicker(answer);
    const flow = new AddFolderFlow();
    await flow.start();
    expect(shownBy(flow)).toEqual(nothing);
    expect(bridge.commands()).toEqual(['plugin:dialog|open']);
  });

  it('says what failed when the check cannot run', async () => {
    answerPicker('/picked');
    bridge.fail('check_source_path', 'Command check_source_path not found');
    const flow = new AddFolderFlow();
    await flow.start();
    expect(errors()).toEqual(['Failed to open folder picker: Command check_source_path not found']);
  });

  async function namedFlow() {
    answerPicker('/picked');
    bridge.answer('check_source_path', { type: 'valid' }).answer('is_system_drive_root', false);
    const flow = new AddFolderFlow();
    await flow.start();
    flow.nameOpen = false;
    return flow;
  }

  it('adds the named folder once however often it is confirmed, and lists it', async () => {
    const flow = await namedFlow();
    const added = localSource(7, 'Work', { path: '/picked' });
    let release: () => void = () => {};
    bridge.answer(
      'add_local_source',
      () => new Promise((done) => (release = () => done({ type: 'success', source: added }))),
    );
    const first = flow.add('Work', ['node_modules']);
    const second = flow.add('Work', ['node_modules']);
    expect(flow.busy).toBe(true);
    release();
    await Promise.all([first, second]);
    expect(bridge.calls.filter((c) => c.command === 'add_local_source')).toEqual([
      { command: 'add_local_source', args: { path: '/picked', name: 'Work', ignorePatterns: ['node_modules'] } },
    ]);
    expect(sources.current.map((s) => s.name)).toEqual(['Photos', 'Work']);
    expect(shownBy(flow)).toEqual(nothing);
    expect(flow.busy).toBe(false);
  });

  it('opens the overlap dialog when a source covering the folder was added after the check', async () => {
    const flow = await namedFlow();
    bridge.answer('add_local_source', overlap('child'));
    await flow.add('2024', []);
    expect(shownBy(flow)).toEqual({ ...nothing, overlap: 'child' });
  });

  it('is idle again after a failed add', async () => {
    const flow = await namedFlow();
    bridge.fail('add_local_source', 'disk full');
    await flow.add('Work', []);
    expect(shownBy(flow)).toEqual({ ...nothing, errors: ['Failed to add source: disk full'] });
    expect(flow.busy).toBe(false);
  });

  it('goes from the system-drive confirmation to the naming dialog, and a cancel forgets the folder', async () => {
    answerPicker('/');
    bridge.answer('check_source_path', { type: 'valid' }).answer('is_system_drive_root', true);
    const flow = new AddFolderFlow();
    await flow.start();
    flow.confirmSystemDrive();
    expect(shownBy(flow)).toEqual({ ...nothing, name: true, chosen: '/' });

    await flow.start();
    flow.closeSystemDrive();
    expect(flow.chosenFolder).toBeNull();
  });
});

describe('the decisions about a folder', () => {
  it.each([
    [{ type: 'alreadyExists', path: '/x' }, false, 'Already added', 'This folder is already one of your sources.'],
    [
      { type: 'permissionDenied', path: '/x' },
      false,
      "Quillmoor can't read that folder",
      'Check that you have permission to read this folder, then try again.',
    ],
    [
      { type: 'permissionDenied', path: '/x' },
      true,
      "Quillmoor can't read that folder",
      expect.stringContaining('Privacy & Security'),
    ],
    [
      { type: 'notADirectory', path: '/x' },
      false,
      'Not a folder',
      "/home/a/notes.txt isn't a folder. Pick a folder to index.",
    ],
    [
      { type: 'error', message: 'Path does not exist: /x' },
      false,
      "Couldn't add that folder",
      'Path does not exist: /x',
    ],
  ] as const)('explains %j (mac: %s)', (outcome, mac, title, detail) => {
    expect(mapAddFolderOutcome(outcome as AddSourceResult, '/home/a/notes.txt', mac)).toEqual({
      kind: 'inlineError',
      title,
      detail,
    });
  });

  it('opens a dialog for an overlap or the system root, and nothing for the rest', () => {
    const overlap: AddSourceResult = {
      type: 'pathOverlap',
      new_path: '/home/a',
      existing_source: photos,
      overlap_type: 'parent',
    };
    expect(mapAddFolderOutcome(overlap, '/home/a', false)).toEqual({
      kind: 'overlap',
      newPath: '/home/a',
      existingSource: photos,
      overlapType: 'parent',
    });
    expect(mapAddFolderOutcome({ type: 'systemRootBlocked', path: '/' }, '/', false)).toEqual({
      kind: 'systemRoot',
      path: '/',
    });
    expect(mapAddFolderOutcome({ type: 'valid' }, '/x', false)).toEqual({ kind: 'none' });
  });

  it.each([
    ['/home/a/Projects/', true, 'Projects'],
    ['/home/a/Projects', true, 'Projects'],
    ['/home/a/back\\slash', true, 'back\\slash'],
    ['C:\\Users\\a\\Work\\', false, 'Work'],
    ['/', true, '/'],
  ])('proposes %j (Linux: %j) as the name %j', (path, linux, name) =>
    expect(proposedSourceName(path, linux)).toBe(name),
  );

  it.each([
    ['/home/a/Photos/2024', true, '2024'],
    ['/home/a/Photos/', true, 'Photos'],
    ['/home/a/back\\slash', true, 'back\\slash'],
    ['C:\\Data\\Music', false, 'Music'],
    ['/', true, 'Folder'],
  ])('heads the overlap dialog for %j (Linux: %j) with %j', (path, linux, name) =>
    expect(overlapFolderName(path, linux)).toBe(name),
  );

  it('adds a pattern trimmed and once', () => {
    expect(withPattern(['*.tmp'], '  node_modules ')).toEqual(['*.tmp', 'node_modules']);
    expect(withPattern(['node_modules'], 'node_modules')).toBeNull();
    expect(withPattern([], '   ')).toBeNull();
  });
});
