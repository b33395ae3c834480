// The filter bar's operations for the keys and the palette, while the bar is shown.

export interface FilterBarHandle {
  focusSearch(): void;
  focusContentSearch(): void;
  toggleShowHidden(): void;
}

let current: FilterBarHandle | null = null;

/** Registers the bar; the returned function unregisters it. */
export function registerFilterBar(handle: FilterBarHandle): () => void {
  current = handle;
  return () => {
    if (current === handle) current = null;
  };
}

export const filterBarHandle = (): FilterBarHandle | null => current;
