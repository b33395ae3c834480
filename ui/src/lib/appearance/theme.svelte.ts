// The theme engine: the four theme preferences, the system's appearance, the
// theme in force, and the mirrors that apply theme and font size to the root
// element and remember them for the next start's pre-paint script.

import { createListenerGroup, invoke, type ThemeMode, type ThemeSettings } from '$lib/bridge';
import { fontSizePx } from '$lib/appearance/fontSize';
import { themeById, type Theme } from '$lib/appearance/themes';

import { settings, type Settings } from '$lib/state/settings.svelte';
import { Computed, Value, watch } from '$lib/state/value.svelte';

export const THEME_STORAGE_KEY = 'quillmoor-theme-id';
export const FONT_SIZE_STORAGE_KEY = 'quillmoor-font-size';
const DARK_QUERY = '(prefers-color-scheme: dark)';

const INITIAL: ThemeSettings = {
  mode: 'manual',
  lightTheme: 'catppuccin-latte',
  darkTheme: 'catppuccin-mocha',
  manualTheme: 'catppuccin-mocha',
};

/** Local storage may be full or refused; the mirrors are only a convenience. */
function remember(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // ignored
  }
}

/**
 * The web view's view of the system's light or dark appearance, or null
 * when it offers none. WebKitGTK reports the GTK and portal colour scheme
 * through this query.
 */
function darkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  const query = window.matchMedia(DARK_QUERY);
  return query.media === 'not all' ? null : query;
}

export class ThemeEngine {
  readonly themeMode = new Value<ThemeMode>(INITIAL.mode);
  readonly lightThemeId = new Value(INITIAL.lightTheme);
  readonly darkThemeId = new Value(INITIAL.darkTheme);
  readonly manualThemeId = new Value(INITIAL.manualTheme);
  readonly systemPrefersDark = new Value(false);

  readonly currentTheme = new Computed<Theme>(() => {
    if (this.themeMode.current === 'manual') return themeById(this.manualThemeId.current);
    return themeById(this.systemPrefersDark.current ? this.darkThemeId.current : this.lightThemeId.current);
  });

  readonly #settings: Settings;
  readonly #query: () => MediaQueryList | null;
  #releaseQuery: () => void = () => {};

  constructor(settingsStore: Settings = settings, query: () => MediaQueryList | null = darkQuery) {
    this.#settings = settingsStore;
    this.#query = query;
  }

  /** Whether following the system's appearance can work in this web view. */
  get canFollowSystem(): boolean {
    return this.#query() !== null;
  }

  async load(): Promise<void> {
    try {
      this.#take(await invoke('get_theme_settings'));
    } catch (failure) {
      console.error('Failed to load theme settings:', failure);
      this.#take(INITIAL);
    }
  }

  /** Empty values fall back to the initial ones; without a system appearance the mode is manual. */
  #take(received: ThemeSettings) {
    const mode = received.mode || INITIAL.mode;
    this.themeMode.current = mode === 'follow-os' && !this.canFollowSystem ? 'manual' : mode;
    this.lightThemeId.current = received.lightTheme || INITIAL.lightTheme;
    this.darkThemeId.current = received.darkTheme || INITIAL.darkTheme;
    this.manualThemeId.current = received.manualTheme || INITIAL.manualTheme;
  }

  readonly #listeners = createListenerGroup({
    'theme-settings-changed': ({ payload }) => this.#take(payload),
  });

  startListening(): Promise<void> {
    return this.#listeners.start();
  }

  /** Stops the change listener and the system-appearance listener. */
  stopListening(): void {
    this.#listeners.stop();
    this.#releaseQuery();
  }

  /** Follows the system's appearance until the returned function is called. */
  followSystem(): () => void {
    this.#releaseQuery();
    const query = this.#query();
    if (!query) return (this.#releaseQuery = () => {});
    this.systemPrefersDark.current = query.matches;
    const onChange = (e: MediaQueryListEvent) => (this.systemPrefersDark.current = e.matches);
    query.addEventListener('change', onChange);
    const release = () => query.removeEventListener('change', onChange);
    this.#releaseQuery = release;
    return release;
  }

  /** Applies every value of the current theme to the root element. */
  startThemeMirror(root: HTMLElement = document.documentElement): () => void {
    return watch(() => {
      const theme = this.currentTheme.current;
      root.dataset.theme = theme.id;
      root.style.colorScheme = theme.isDark ? 'dark' : 'light';
      remember(THEME_STORAGE_KEY, theme.id);
    });
  }

  /** Applies every value of the font-size preference to the root element. */
  startFontSizeMirror(root: HTMLElement = document.documentElement): () => void {
    return watch(() => {
      const size = this.#settings.fontSize.current;
      root.style.fontSize = `${fontSizePx(size)}px`;
      remember(FONT_SIZE_STORAGE_KEY, size);
    });
  }

  async setMode(mode: ThemeMode): Promise<void> {
    if (mode === 'follow-os' && !this.canFollowSystem) {
      console.warn('Follow OS mode is not supported by this system');
      return;
    }
    await this.#write(() => invoke('set_theme_mode', { mode }), 'Failed to set theme mode:');
    this.themeMode.current = mode;
  }

  async setLightTheme(themeId: string): Promise<void> {
    await this.#write(() => invoke('set_theme_light', { themeId }), 'Failed to set light theme:');
    this.lightThemeId.current = themeId;
  }

  async setDarkTheme(themeId: string): Promise<void> {
    await this.#write(() => invoke('set_theme_dark', { themeId }), 'Failed to set dark theme:');
    this.darkThemeId.current = themeId;
  }

  async setManualTheme(themeId: string): Promise<void> {
    await this.#write(() => invoke('set_theme_manual', { themeId }), 'Failed to set manual theme:');
    this.manualThemeId.current = themeId;
  }

  async #write(send: () => Promise<unknown>, logText: string) {
    try {
      await send();
    } catch (failure) {
      console.error(logText, failure);
      throw failure;
    }
  }
}

export const theme = new ThemeEngine();
