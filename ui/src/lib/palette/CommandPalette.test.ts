import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import type { PaletteContext } from './paletteCommands';
import CommandPalette from './CommandPalette.svelte';

function context(): PaletteContext {
  const run = vi.fn();
  return new Proxy(
    {
      selectedFilePath: null,
      currentSourceId: null,
      hasActiveFilters: false,
      hasSelectedFiles: false,
      canUndoBatchRename: false,
      scopes: [],
      sources: [],
    } as unknown as PaletteContext,
    { get: (target, key) => (key in target ? target[key as keyof PaletteContext] : run) },
  );
}

const selectedLabel = () => screen.getByRole('option', { selected: true }).textContent?.trim();

describe('the command palette component', () => {
  it('has its field focused in the turn it opens, so letters typed at once filter', async () => {
    const sidebar = document.body.appendChild(document.createElement('button'));
    sidebar.focus();
    const view = render(CommandPalette, { props: { open: false, onClose: vi.fn(), context: context() } });
    await view.rerender({ open: true });
    await Promise.resolve();
    expect(document.activeElement).toBe(screen.getByTestId('command-palette-input'));
    sidebar.remove();
  });

  it('selects by the pointer only when it moves, not when the list scrolls under it', async () => {
    const user = userEvent.setup();
    render(CommandPalette, { props: { open: true, onClose: vi.fn(), context: context() } });
    await Promise.resolve();
    const items = screen.getAllByTestId('palette-item');
    const first = items[0].textContent?.trim();
    const last = items.at(-1)!.textContent?.trim();
    await fireEvent.mouseMove(items[3], { screenX: 50, screenY: 80 });
    expect(selectedLabel()).toBe(first);
    // The list scrolled: the engine reports a move at the same place over another item.
    await user.keyboard('{ArrowUp}');
    await fireEvent.mouseMove(items[5], { screenX: 50, screenY: 80 });
    expect(selectedLabel()).toBe(last);
    await fireEvent.mouseMove(items[5], { screenX: 51, screenY: 80 });
    expect(selectedLabel()).toBe(items[5].textContent?.trim());
  });
});
