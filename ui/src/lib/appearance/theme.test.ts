import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FONT_SIZE_PX } from '$lib/appearance/fontSize';
import { DARK_THEMES, LIGHT_THEMES, THEMES } from '$lib/appearance/themes';

import { bridge } from '../../test/fakeBridge';

import { Settings } from '$lib/state/settings.svelte';
import { FONT_SIZE_STORAGE_KEY, THEME_STORAGE_KEY, ThemeEngine } from './theme.svelte';

// The system's appearance as the web view's media query reports it.
function systemAppearance(dark = false) {
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  const query = {
    media: '(prefers-color-scheme: dark)',
    matches: dark,
    addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l),
  } as unknown as MediaQueryList;
  const set = (next: boolean) => {
    (query as { matches: boolean }).matches = next;
    for (const l of listeners) l({ matches: next } as MediaQueryListEvent);
  };
  return { query, set, listeners };
}

// Vitest empties style sheets it imports, so the two files are read as they ship.
const themeCss = readFileSync(join(process.cwd(), 'src/lib/appearance/themes.css'), 'utf8');
const script = readFileSync(join(process.cwd(), 'static/prepaint.js'), 'utf8');

const root = () => document.documentElement;
const releases: Array<() => void> = [];
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  releases.splice(0).forEach((r) => r());
  vi.restoreAllMocks();
});

function engine(query: MediaQueryList | null = systemAppearance().query, settings = new Settings()) {
  const e = new ThemeEngine(settings, () => query);
  releases.push(e.startThemeMirror(), e.startFontSizeMirror(), () => e.stopListening());
  return e;
}

// The custom properties each theme ends up with: the document defaults, then every rule naming it.
function themeVariables(css: string, inherited = true): Map<string, Map<string, string>> {
  const rules = [...css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^}]*)\}/g)].map(([, sel, body]) => ({
    selectors: sel.split(',').map((s) => s.trim()),
    decls: [...body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map(([, p, v]) => [p, v.trim()] as const),
  }));
  const byTheme = new Map<string, Map<string, string>>();
  for (const t of THEMES) {
    const vars = new Map<string, string>();
    for (const r of rules)
      if ((inherited && r.selectors.includes(':root')) || r.selectors.includes(`:root[data-theme='${t.id}']`))
        for (const [p, v] of r.decls) vars.set(p, v);
    byTheme.set(t.id, vars);
  }
  return byTheme;
}

// Background, foreground and primary of every theme, as the theme table gives them.
const TABLE: Record<string, [string, string, string]> = {
  'catppuccin-frappe': ['#303446', '#c6d0f5', '#8caaee'],
  'catppuccin-latte': ['#eff1f5', '#4c4f69', '#1e66f5'],
  'catppuccin-macchiato': ['#24273a', '#cad3f5', '#8aadf4'],
  'catppuccin-mocha': ['#1e1e2e', '#cdd6f4', '#89b4fa'],
  ethereal: ['#060b1e', '#ffcead', '#7d82d9'],
  'everforest-dark': ['#2d353b', '#d3c6aa', '#7fbbb3'],
  'everforest-light': ['#fdf6e3', '#5c6a72', '#3a94c5'],
  'flexoki-dark': ['#100f0f', '#cecdc3', '#4385be'],
  'flexoki-light': ['#fffcf0', '#100f0f', '#205ea6'],
  'gruvbox-dark': ['#282828', '#ebdbb2', '#83a598'],
  'gruvbox-light': ['#fbf1c7', '#282828', '#458588'],
  hackerman: ['#0b0c16', '#ddf7ff', '#82fb9c'],
  hardhacker: ['#282433', '#eee9fc', '#b1baf4'],
  'kanagawa-dragon': ['#181616', '#c5c9c5', '#8ba4b0'],
  'kanagawa-lotus': ['#f2ecbc', '#545464', '#4d699b'],
  'kanagawa-wave': ['#1f1f28', '#dcd7ba', '#7e9cd8'],
  'matte-black': ['#121212', '#ffffff', '#ffc107'],
  'nord-dark': ['#2e3440', '#d8dee9', '#88c0d0'],
  'nord-light': ['#eceff4', '#2e3440', '#5e81ac'],
  'osaka-jade': ['#111c18', '#c1c497', '#2dd5b7'],
  ristretto: ['#2c2525', '#fff1f3', '#85dacc'],
  'tokyo-night': ['#1a1b26', '#a9b1d6', '#7aa2f7'],
  'tokyo-night-day': ['#e6e7ed', '#343b58', '#2959aa'],
  'tokyo-night-storm': ['#24283b', '#a9b1d6', '#7aa2f7'],
};
const COLOR_PROPS = [
  'background',
  'foreground',
  'muted',
  'muted-foreground',
  'border',
  'primary',
  'primary-foreground',
  'accent',
  'accent-foreground',
  'destructive',
  'destructive-foreground',
  'success',
  'success-foreground',
  'warning',
  'warning-foreground',
].map((p) => `--color-${p}`);
const LIGHT_LABELS = {
  red: '#d32222',
  orange: '#d96512',
  amber: '#c68310',
  yellow: '#c69910',
  green: '#298e43',
  teal: '#1e8f86',
  blue: '#1f6bd6',
  indigo: '#4d41c8',
  purple: '#8637be',
  pink: '#d62980',
  gray: '#6a707c',
};

describe('the theme table and its colours', () => {
  const vars = themeVariables(themeCss);
  const ownRules = themeVariables(themeCss, false);

  it('sorts 24 themes by name, seven light, with Catppuccin Frappé first', () => {
    expect(THEMES.map((t) => t.id).sort()).toEqual(Object.keys(TABLE).sort());
    expect(THEMES[0].name).toBe('Catppuccin Frappé');
    expect(LIGHT_THEMES.map((t) => t.id).sort()).toEqual([
      'catppuccin-latte',
      'everforest-light',
      'flexoki-light',
      'gruvbox-light',
      'kanagawa-lotus',
      'nord-light',
      'tokyo-night-day',
    ]);
    expect(DARK_THEMES).toHaveLength(17);
  });

  it.each(THEMES.map((t) => [t.id, t.isDark] as const))('%s defines every colour and label variable', (id, dark) => {
    // The colours come from the theme's own rule, never from the document defaults.
    expect(COLOR_PROPS.filter((p) => !ownRules.get(id)!.has(p))).toEqual([]);
    const own = vars.get(id)!;
    expect([own.get('--color-background'), own.get('--color-foreground'), own.get('--color-primary')]).toEqual(
      TABLE[id],
    );
    for (const [key, light] of Object.entries(LIGHT_LABELS)) {
      const value = own.get(`--label-${key}`);
      expect(value, `--label-${key}`).toMatch(/^#[0-9a-f]{6}$/);
      if (!dark) expect(value).toBe(light);
    }
  });

  it('gives the document the Catppuccin Mocha colours while no theme rule matches', () => {
    const defaults = new Map(
      [...themeCss.matchAll(/^\s*(--color-[\w-]+):\s*([^;]+);/gm)].slice(0, 15).map(([, p, v]) => [p, v]),
    );
    expect([...defaults.entries()]).toEqual(
      [...vars.get('catppuccin-mocha')!.entries()].filter(([p]) => p.startsWith('--color-')),
    );
  });
});

describe('the theme in force', () => {
  it('follows the system in follow-os mode at once, with the matching colour scheme', async () => {
    const system = systemAppearance(false);
    bridge.answer('get_theme_settings', {
      mode: 'follow-os',
      lightTheme: 'nord-light',
      darkTheme: 'kanagawa-wave',
      manualTheme: 'ristretto',
    });
    const e = engine(system.query);
    await e.load();
    releases.push(e.followSystem());
    flushSync();
    expect([root().dataset.theme, root().style.colorScheme]).toEqual(['nord-light', 'light']);
    system.set(true);
    flushSync();
    expect([root().dataset.theme, root().style.colorScheme]).toEqual(['kanagawa-wave', 'dark']);
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('kanagawa-wave');
    system.set(false);
    flushSync();
    expect(root().dataset.theme).toBe('nord-light');
  });

  it('stops following the system when the listener stops', async () => {
    const system = systemAppearance(false);
    const e = engine(system.query);
    e.followSystem();
    e.stopListening();
    expect(system.listeners.size).toBe(0);
  });

  it('shows the fallback for an unknown manual theme and keeps the id in its store', async () => {
    bridge.answer('get_theme_settings', {
      mode: 'manual',
      lightTheme: '',
      darkTheme: '',
      manualTheme: 'no-such-theme',
    });
    const e = engine();
    await e.load();
    flushSync();
    expect(e.manualThemeId.current).toBe('no-such-theme');
    expect(root().dataset.theme).toBe('catppuccin-frappe');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('catppuccin-frappe');
  });

  it('takes initial values for empty ids in the change event', async () => {
    const e = engine();
    await e.startListening();
    bridge.emit('theme-settings-changed', {
      mode: 'manual',
      lightTheme: '',
      darkTheme: 'gruvbox-dark',
      manualTheme: 'hackerman',
    });
    flushSync();
    expect([e.lightThemeId.current, e.darkThemeId.current, root().dataset.theme]).toEqual([
      'catppuccin-latte',
      'gruvbox-dark',
      'hackerman',
    ]);
  });

  it('starts with Catppuccin Mocha, also when loading fails', async () => {
    bridge.fail('get_theme_settings', 'locked');
    const e = engine();
    flushSync();
    expect(root().dataset.theme).toBe('catppuccin-mocha');
    await e.load();
    expect(console.error).toHaveBeenCalledWith('Failed to load theme settings:', 'locked');
    expect(e.themeMode.current).toBe('manual');
  });

  it('without a system appearance, takes follow-os as manual and refuses to set it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.answer('get_theme_settings', {
      mode: 'follow-os',
      lightTheme: 'nord-light',
      darkTheme: 'nord-dark',
      manualTheme: 'ethereal',
    });
    const e = engine(null);
    await e.load();
    flushSync();
    expect([e.themeMode.current, root().dataset.theme]).toEqual(['manual', 'ethereal']);
    bridge.calls.length = 0;
    await e.setMode('follow-os');
    expect(bridge.calls).toEqual([]);
    expect(e.themeMode.current).toBe('manual');
  });

  it('writes a theme setter store only after the native side accepted it', async () => {
    const e = engine();
    bridge.answer('set_theme_manual', null);
    await e.setManualTheme('osaka-jade');
    flushSync();
    expect(bridge.calls).toEqual([{ command: 'set_theme_manual', args: { themeId: 'osaka-jade' } }]);
    expect(root().dataset.theme).toBe('osaka-jade');
    bridge.fail('set_theme_dark', 'disk full');
    await expect(e.setDarkTheme('nord-dark')).rejects.toBe('disk full');
    expect(e.darkThemeId.current).toBe('catppuccin-mocha');
    expect(console.error).toHaveBeenCalledWith('Failed to set dark theme:', 'disk full');
  });
});

describe('font size', () => {
  it.each(Object.entries(FONT_SIZE_PX))('%s sets the root to %i px and is remembered', (size, px) => {
    const settings = new Settings();
    engine(null, settings);
    settings.fontSize.current = size as keyof typeof FONT_SIZE_PX;
    flushSync();
    expect(root().style.fontSize).toBe(`${px}px`);
    expect(localStorage.getItem(FONT_SIZE_STORAGE_KEY)).toBe(size);
    expect(settings.fontScale.current).toBe(px / 16);
  });
});

describe('the pre-paint script', () => {
  const run = (stored: Record<string, string>) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    new Function(script)();
    return [root().dataset.theme, root().style.colorScheme, root().style.fontSize];
  };

  it('applies the remembered theme and size before the interface loads', () => {
    expect(run({})).toEqual(['catppuccin-mocha', 'dark', '16px']);
    expect(run({ [THEME_STORAGE_KEY]: 'no-such', [FONT_SIZE_STORAGE_KEY]: 'huge' })).toEqual([
      'no-such',
      'dark',
      '16px',
    ]);
  });

  it('agrees with the theme table and FONT_SIZE_PX', () => {
    for (const t of THEMES) expect(run({ [THEME_STORAGE_KEY]: t.id })[1], t.id).toBe(t.isDark ? 'dark' : 'light');
    for (const [size, px] of Object.entries(FONT_SIZE_PX))
      expect(run({ [FONT_SIZE_STORAGE_KEY]: size })[2]).toBe(`${px}px`);
  });
});
