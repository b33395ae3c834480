// The 24 colour themes. Their colours live in themes.css, one rule per id.

export interface Theme {
  id: string;
  name: string;
  family: string;
  isDark: boolean;
}

const THEME_TABLE: Theme[] = [
  { id: 'catppuccin-frappe', name: 'Catppuccin Frappé', family: 'catppuccin', isDark: true },
  { id: 'catppuccin-latte', name: 'Catppuccin Latte', family: 'catppuccin', isDark: false },
  { id: 'catppuccin-macchiato', name: 'Catppuccin Macchiato', family: 'catppuccin', isDark: true },
  { id: 'catppuccin-mocha', name: 'Catppuccin Mocha', family: 'catppuccin', isDark: true },
  { id: 'ethereal', name: 'Ethereal', family: 'ethereal', isDark: true },
  { id: 'everforest-dark', name: 'Everforest Dark', family: 'everforest', isDark: true },
  { id: 'everforest-light', name: 'Everforest Light', family: 'everforest', isDark: false },
  { id: 'flexoki-dark', name: 'Flexoki Dark', family: 'flexoki', isDark: true },
  { id: 'flexoki-light', name: 'Flexoki Light', family: 'flexoki', isDark: false },
  { id: 'gruvbox-dark', name: 'Gruvbox Dark', family: 'gruvbox', isDark: true },
  { id: 'gruvbox-light', name: 'Gruvbox Light', family: 'gruvbox', isDark: false },
  { id: 'hackerman', name: 'Hackerman', family: 'hackerman', isDark: true },
  { id: 'hardhacker', name: 'HardHacker', family: 'hardhacker', isDark: true },
  { id: 'kanagawa-dragon', name: 'Kanagawa Dragon', family: 'kanagawa', isDark: true },
  { id: 'kanagawa-lotus', name: 'Kanagawa Lotus', family: 'kanagawa', isDark: false },
  { id: 'kanagawa-wave', name: 'Kanagawa Wave', family: 'kanagawa', isDark: true },
  { id: 'matte-black', name: 'Matte Black', family: 'matte-black', isDark: true },
  { id: 'nord-dark', name: 'Nord Dark', family: 'nord', isDark: true },
  { id: 'nord-light', name: 'Nord Light', family: 'nord', isDark: false },
  { id: 'osaka-jade', name: 'Osaka Jade', family: 'osaka-jade', isDark: true },
  { id: 'ristretto', name: 'Ristretto', family: 'ristretto', isDark: true },
  { id: 'tokyo-night', name: 'Tokyo Night', family: 'tokyo-night', isDark: true },
  { id: 'tokyo-night-day', name: 'Tokyo Night Day', family: 'tokyo-night', isDark: false },
  { id: 'tokyo-night-storm', name: 'Tokyo Night Storm', family: 'tokyo-night', isDark: true },
];

/** Every theme, sorted by name once; the order of the pickers. */
export const THEMES: readonly Theme[] = [...THEME_TABLE].sort((a, b) => a.name.localeCompare(b.name));

export const LIGHT_THEMES: readonly Theme[] = THEMES.filter((t) => !t.isDark);
export const DARK_THEMES: readonly Theme[] = THEMES.filter((t) => t.isDark);

/** The theme shown for an id that is not in the table. */
export const FALLBACK_THEME: Theme = THEMES[0];

/** The theme with this id, or the fallback. */
export function themeById(id: string): Theme {
  return THEMES.find((t) => t.id === id) ?? FALLBACK_THEME;
}
