import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CommandName } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';

import { currentSortColumn, currentSortDirection } from './listingSort.svelte';
import { Settings } from './settings.svelte';
import { walkthroughStatus } from '$lib/walkthrough/walkthrough.svelte';

// What the native side answers at start, every value unlike the initial one.
const STORED = {
  get_first_run_completed: false,
  get_walkthrough_status: 'completed',
  get_show_hidden: true,
  get_default_startup: { type: 'scope', id: 4 },
  get_sync_interval: 30,
  get_keybindings: { copy: { key: 'y', modifiers: ['cmdOrCtrl'], ignoreShift: true } },
  get_global_hotkey: { key: ' ', modifiers: ['ctrl', 'meta'] },
  'plugin:autostart|is_enabled': true,
  get_default_source_view: 'grid',
  get_row_density: 'compact',
  get_font_size: 'xlarge',
  get_sidebar_width: 300,
  get_index_hidden_files: true,
  get_mcp_server_enabled: true,
  get_allow_system_drive_sources: true,
  get_preview_pane_visible: true,
  get_preview_pane_width: 420,
  get_default_sort: { column: 'size', direction: 'desc' },
} as const;

const ORDER = Object.keys(STORED) as Array<keyof typeof STORED>;

function answerAll() {
  for (const [command, value] of Object.entries(STORED)) bridge.answer(command as CommandName, value as never);
}

// Each store with the command that loads it, its loaded and its initial value.
const STORES: Array<[keyof Settings, keyof typeof STORED, unknown, unknown]> = [
  ['showHidden', 'get_show_hidden', true, false],
  ['defaultStartupType', 'get_default_startup', 'scope', ''],
  ['syncInterval', 'get_sync_interval', 30, 10],
  ['customKeybindings', 'get_keybindings', { copy: { key: 'y', modifiers: ['cmdOrCtrl'] } }, {}],
  ['globalHotkey', 'get_global_hotkey', { key: ' ', modifiers: ['ctrl', 'meta'] }, null],
  ['startAtLogin', 'plugin:autostart|is_enabled', true, false],
  ['defaultSourceView', 'get_default_source_view', 'grid', 'folder'],
  ['rowDensity', 'get_row_density', 'compact', 'comfortable'],
  ['fontSize', 'get_font_size', 'xlarge', 'medium'],
  ['sidebarWidth', 'get_sidebar_width', 300, 256],
  ['indexHiddenFiles', 'get_index_hidden_files', true, false],
  ['mcpServerEnabled', 'get_mcp_server_enabled', true, false],
  ['allowSystemDriveSources', 'get_allow_system_drive_sources', true, false],
  ['savedPreviewPaneVisible', 'get_preview_pane_visible', true, false],
  ['savedPreviewPaneWidth', 'get_preview_pane_width', 420, 350],
  ['defaultSortColumn', 'get_default_sort', 'size', 'name'],
];

const read = (s: Settings, store: keyof Settings) => (s[store] as { current: unknown }).current;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  walkthroughStatus.current = 'not_started';
  currentSortColumn.current = 'name';
  currentSortDirection.current = 'asc';
});
afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
  it('asks every setting once, in order, and fills the stores', async () => {
    answerAll();
    const s = new Settings();
    await s.load();
    expect(bridge.commands()).toEqual(ORDER);
    for (const [store, , loaded] of STORES) expect(read(s, store), store).toEqual(loaded);
    expect(s.firstRunCompleted.current).toBe(false);
    expect(s.defaultStartupId.current).toBe(4);
    expect(s.fontScale.current).toBe(1.25);
    expect(walkthroughStatus.current).toBe('completed');
    expect([currentSortColumn.current, currentSortDirection.current]).toEqual(['size', 'desc']);
  });

  const SOFT_STEPS: string[] = ['get_walkthrough_status', 'plugin:autostart|is_enabled', 'get_default_sort'];
  const hardSteps = ORDER.filter((c) => !SOFT_STEPS.includes(c));

  it('goes on without launch at login when the autostart plugin fails', async () => {
    answerAll();
    bridge.fail('plugin:autostart|is_enabled', 'Command plugin:autostart|is_enabled not found');
    const s = new Settings();
    await s.load();
    expect(bridge.commands()).toEqual(ORDER);
    expect(console.debug).toHaveBeenCalledWith(
      'Autostart not available:',
      'Command plugin:autostart|is_enabled not found',
    );
    expect(s.startAtLogin.current).toBe(false);
    expect(s.fontSize.current).toBe('xlarge');
  });

  it.each(hardSteps)('a failing %s ends the pass and shows the main layout', async (failing) => {
    answerAll();
    bridge.fail(failing, 'Failed to read setting: locked');
    const s = new Settings();
    await s.load();
    expect(bridge.commands()).toEqual(ORDER.slice(0, ORDER.indexOf(failing) + 1));
    expect(s.firstRunCompleted.current).toBe(true);
    expect(console.error).toHaveBeenCalledWith('Failed to load settings:', 'Failed to read setting: locked');
    for (const [store, command, loaded, initial] of STORES) {
      const reached = ORDER.indexOf(command) < ORDER.indexOf(failing);
      expect(read(s, store), store).toEqual(reached ? loaded : initial);
    }
  });

  it.each([
    ['get_walkthrough_status', 'Failed to load walkthrough status:'],
    ['get_default_sort', 'Failed to load default sort:'],
  ] as const)('a failing %s is logged and everything else loads', async (failing, log) => {
    answerAll();
    bridge.fail(failing, 'nope');
    const s = new Settings();
    await s.load();
    expect(bridge.commands()).toEqual(ORDER);
    expect(console.error).toHaveBeenCalledWith(log, 'nope');
    expect(s.firstRunCompleted.current).toBe(false);
    expect(s.fontSize.current).toBe('xlarge');
    const sortLoaded = failing !== 'get_default_sort';
    expect(s.defaultSortColumn.current).toBe(sortLoaded ? 'size' : 'name');
  });

  it.each([
    [150, 200, 50, 200],
    [900, 400, 20000, 10000],
    [256, 256, 350, 350],
  ])(
    'clamps a sidebar width of %i to %i and a preview width of %i to %i',
    async (sidebar, kept, preview, keptPreview) => {
      answerAll();
      bridge.answer('get_sidebar_width', sidebar).answer('get_preview_pane_width', preview);
      const s = new Settings();
      await s.load();
      expect(s.sidebarWidth.current).toBe(kept);
      expect(s.savedPreviewPaneWidth.current).toBe(keptPreview);
    },
  );
});

type Case = {
  name: string;
  run: (s: Settings) => Promise<unknown>;
  command: CommandName;
  args: Record<string, unknown>;
  store: keyof Settings;
  after: unknown;
  rethrows: boolean;
  log: string;
};

const SETTERS: Case[] = [
  {
    name: 'show hidden',
    run: (s) => s.setShowHidden(true),
    command: 'set_show_hidden',
    args: { show: true },
    store: 'showHidden',
    after: true,
    rethrows: false,
    log: 'Failed to set show_hidden:',
  },
  {
    name: 'default startup',
    run: (s) => s.setDefaultStartup('source', 7),
    command: 'set_default_startup',
    args: { startupType: 'source', id: 7 },
    store: 'defaultStartupId',
    after: 7,
    rethrows: false,
    log: 'Failed to set default startup:',
  },
  {
    name: 'sync interval',
    run: (s) => s.setSyncInterval(15),
    command: 'set_sync_interval',
    args: { minutes: 15 },
    store: 'syncInterval',
    after: 15,
    rethrows: true,
    log: 'Failed to set sync interval:',
  },
  {
    name: 'keybindings',
    run: (s) => s.setCustomKeybindings({ copy: { key: 'y', modifiers: ['ctrl'] }, paste: { key: '' } }),
    command: 'set_keybindings',
    args: { keybindings: { copy: { key: 'y', modifiers: ['ctrl'] } } },
    store: 'customKeybindings',
    after: { copy: { key: 'y', modifiers: ['ctrl'] } },
    rethrows: true,
    log: 'Failed to set keybindings:',
  },
  {
    name: 'global hotkey',
    run: (s) => s.setGlobalHotkey({ key: 'k', modifiers: ['alt'] }),
    command: 'set_global_hotkey',
    args: { hotkey: { key: 'k', modifiers: ['alt'] } },
    store: 'globalHotkey',
    after: { key: 'k', modifiers: ['alt'] },
    rethrows: true,
    log: 'Failed to set global hotkey:',
  },
  {
    name: 'default view',
    run: (s) => s.setDefaultSourceView('column'),
    command: 'set_default_source_view',
    args: { view: 'column' },
    store: 'defaultSourceView',
    after: 'column',
    rethrows: true,
    log: 'Failed to set default source view:',
  },
  {
    name: 'row density',
    run: (s) => s.setRowDensity('spacious'),
    command: 'set_row_density',
    args: { density: 'spacious' },
    store: 'rowDensity',
    after: 'spacious',
    rethrows: true,
    log: 'Failed to set row density:',
  },
  {
    name: 'font size',
    run: (s) => s.setFontSize('small'),
    command: 'set_font_size',
    args: { value: 'small' },
    store: 'fontSize',
    after: 'small',
    rethrows: true,
    log: 'Failed to set font size:',
  },
  {
    name: 'sidebar width, clamped before sending',
    run: (s) => s.setSidebarWidth(999),
    command: 'set_sidebar_width',
    args: { width: 400 },
    store: 'sidebarWidth',
    after: 400,
    rethrows: true,
    log: 'Failed to set sidebar width:',
  },
  {
    name: 'index hidden files',
    run: (s) => s.setIndexHiddenFiles(true),
    command: 'set_index_hidden_files',
    args: { value: true },
    store: 'indexHiddenFiles',
    after: true,
    rethrows: true,
    log: 'Failed to set index hidden files:',
  },
  {
    name: 'MCP server',
    run: (s) => s.setMcpServerEnabled(true),
    command: 'set_mcp_server_enabled',
    args: { value: true },
    store: 'mcpServerEnabled',
    after: true,
    rethrows: true,
    log: 'Failed to set MCP server enabled:',
  },
  {
    name: 'system drive sources',
    run: (s) => s.setAllowSystemDriveSources(true),
    command: 'set_allow_system_drive_sources',
    args: { allow: true },
    store: 'allowSystemDriveSources',
    after: true,
    rethrows: true,
    log: 'Failed to set allow system drive sources:',
  },
  {
    name: 'preview visible',
    run: (s) => s.setSavedPreviewPaneVisible(true),
    command: 'set_preview_pane_visible',
    args: { visible: true },
    store: 'savedPreviewPaneVisible',
    after: true,
    rethrows: false,
    log: 'Failed to set preview pane visible:',
  },
  {
    name: 'preview width, through the width rule',
    run: (s) => s.setSavedPreviewPaneWidth(50),
    command: 'set_preview_pane_width',
    args: { width: 200 },
    store: 'savedPreviewPaneWidth',
    after: 200,
    rethrows: false,
    log: 'Failed to set preview pane width:',
  },
  {
    name: 'default sort',
    run: (s) => s.setDefaultSort('modified_at', 'desc'),
    command: 'set_default_sort',
    args: { column: 'modified_at', direction: 'desc' },
    store: 'defaultSortColumn',
    after: 'modified_at',
    rethrows: true,
    log: 'Failed to set default sort:',
  },
];

describe('setters', () => {
  it.each(SETTERS)('$name: sends its command, then writes the store', async (c) => {
    bridge.answer(c.command, null);
    const s = new Settings();
    await c.run(s);
    expect(bridge.calls).toEqual([{ command: c.command, args: c.args }]);
    expect(read(s, c.store)).toEqual(c.after);
  });

  it.each(SETTERS)('$name: a refusal leaves the store as it was', async (c) => {
    bridge.fail(c.command, 'Refused');
    const s = new Settings();
    const before = JSON.parse(JSON.stringify(read(s, c.store)));
    const outcome = c.run(s);
    if (c.rethrows) await expect(outcome).rejects.toBe('Refused');
    else await expect(outcome).resolves.toBeUndefined();
    expect(read(s, c.store)).toEqual(before);
    expect(console.error).toHaveBeenCalledWith(c.log, 'Refused');
  });

  it('resets: keybindings to none, the hotkey to what the native side restored', async () => {
    const restored = { key: ' ', modifiers: ['ctrl', 'meta'] };
    bridge
      .answer('reset_keybindings', null)
      .answer('reset_global_hotkey', restored)
      .answer('clear_default_startup', null);
    const s = new Settings();
    s.customKeybindings.current = { copy: { key: 'y' } };
    s.defaultStartupType.current = 'source';
    s.defaultStartupId.current = 3;
    await s.resetKeybindings();
    expect(await s.resetGlobalHotkey()).toEqual(restored);
    await s.clearDefaultStartup();
    expect(s.customKeybindings.current).toEqual({});
    expect(s.globalHotkey.current).toEqual(restored);
    expect([s.defaultStartupType.current, s.defaultStartupId.current]).toEqual(['', null]);
  });

  it('marks the first run complete even when the command fails', async () => {
    bridge.fail('set_first_run_completed', 'Refused');
    const s = new Settings();
    await expect(s.markFirstRunCompleted()).rejects.toBe('Refused');
    expect(s.firstRunCompleted.current).toBe(true);
  });

  it('switches launch at login through the autostart plugin on Linux', async () => {
    bridge.answer('plugin:autostart|enable', null);
    const s = new Settings();
    await s.setStartAtLogin(true);
    expect(s.startAtLogin.current).toBe(true);
    bridge.fail('plugin:autostart|disable', 'Failed to remove the login entry: Permission denied');
    await expect(s.setStartAtLogin(false)).rejects.toBe('Failed to remove the login entry: Permission denied');
    expect(s.startAtLogin.current).toBe(true);
    expect(bridge.calls.map((c) => c.command)).toEqual(['plugin:autostart|enable', 'plugin:autostart|disable']);
  });
});

describe('change events', () => {
  it('write their payloads into the stores', async () => {
    const s = new Settings();
    await s.listeners.start();
    try {
      bridge.emit('font-size-changed', 'large');
      bridge.emit('row-density-changed', 'spacious');
      bridge.emit('keybindings-changed', { cut: { key: 'q', modifiers: ['alt'] } });
      bridge.emit('default-startup-changed', { type: 'source', id: 9 });
      bridge.emit('setting-changed', { key: 'show_hidden', value: true });
      expect(s.fontSize.current).toBe('large');
      expect(s.rowDensity.current).toBe('spacious');
      expect(s.customKeybindings.current).toEqual({ cut: { key: 'q', modifiers: ['alt'] } });
      expect(s.isDefaultStartup.isSource(9)).toBe(true);
      expect(s.isDefaultStartup.isScope(9)).toBe(false);
      expect(s.showHidden.current).toBe(true);
    } finally {
      s.listeners.stop();
    }
  });

  it('ignore the system-drive switch and leave the current sort of listings alone', async () => {
    const s = new Settings();
    await s.listeners.start();
    try {
      bridge.emit('setting-changed', { key: 'allow_system_drive_sources', value: true });
      bridge.emit('default-sort-changed', { column: 'size', direction: 'desc' });
      expect(s.allowSystemDriveSources.current).toBe(false);
      expect(s.showHidden.current).toBe(false);
      expect([s.defaultSortColumn.current, s.defaultSortDirection.current]).toEqual(['size', 'desc']);
      expect([currentSortColumn.current, currentSortDirection.current]).toEqual(['name', 'asc']);
    } finally {
      s.listeners.stop();
    }
  });
});
