// The filter bar's dropdowns as one group: each opens and closes on its own,
// a click outside a dropdown's container closes it, and Escape closes them
// all and gives the focus back to the last one's trigger.

export const DROPDOWNS = [
  ['source', 'source-dropdown'],
  ['date', 'date-dropdown'],
  ['view', 'view-dropdown'],
  ['density', 'density-dropdown'],
  ['path', 'path-dropdown'],
  ['sort', 'sort-dropdown'],
  ['tags', 'tag-filter-dropdown'],
  ['color-labels', 'color-label-filter-dropdown'],
] as const;

export type DropdownKey = (typeof DROPDOWNS)[number][0];

/** The path dropdown's panel floats outside its container; a click on it counts as inside. */
const FLOATING_PANELS: Partial<Record<DropdownKey, string>> = { path: 'path-dropdown-panel' };

export class DropdownGroup {
  #open = $state<Record<string, boolean>>({});

  isOpen(key: DropdownKey): boolean {
    return this.#open[key] === true;
  }

  toggle(key: DropdownKey): void {
    this.#open[key] = !this.isOpen(key);
  }

  close(key: DropdownKey): void {
    this.#open[key] = false;
  }

  closeAll(): void {
    this.#open = {};
  }

  /** Closes every open dropdown that the click fell outside of. */
  onWindowClick(target: EventTarget | null, root: ParentNode = document): void {
    const node = target instanceof Node ? target : null;
    for (const [key, container] of DROPDOWNS) {
      if (!this.isOpen(key)) continue;
      const inside = [container, FLOATING_PANELS[key]].some((cls) => {
        if (!cls) return false;
        return [...root.querySelectorAll(`.${cls}`)].some((el) => node !== null && el.contains(node));
      });
      if (!inside) this.close(key);
    }
  }

  /** Escape: with something open, closes all, consumes the key and focuses the last trigger. */
  onEscape(event: KeyboardEvent, root: ParentNode = document): void {
    if (event.key !== 'Escape') return;
    const open = DROPDOWNS.filter(([key]) => this.isOpen(key));
    if (open.length === 0) return;
    this.closeAll();
    event.preventDefault();
    event.stopPropagation();
    const last = open[open.length - 1][0];
    root.querySelector<HTMLElement>(`[data-dropdown-trigger="${last}"]`)?.focus();
  }
}
