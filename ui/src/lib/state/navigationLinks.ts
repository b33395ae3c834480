// What the navigation history needs of the stores above it, handed over at
// start-up so that the history does not depend on them: who is selected, how
// to select, and how to put filters, view mode and scopes back.

import type { FilterCriteria, ViewMode } from '$lib/bridge';

import type { ColumnPathEntry, ColumnSelection, PaneId } from './tabTypes';

export interface NavigationAccessors {
  getSourceId(): number | null;
  getScopeId(): number | null;
  /** Selects that source; null clears the source selection. */
  setSourceId(id: number | null): void;
  /** Activates that scope when it exists; null does nothing. */
  setScopeId(id: number | null): void;
}

export interface RestoreHandlers {
  /** False (and the tabs at it marked) when the scope no longer exists. */
  activateScopeById(id: number): Promise<boolean> | boolean;
  applyFilters(criteria: FilterCriteria): void;
  applyViewMode(mode: ViewMode): void;
}

/** The part of a pane's column view that history records and restores. */
export interface ColumnController {
  isActive(): boolean;
  serializePath(): { columnPath: ColumnPathEntry[]; columnSelections: ColumnSelection[]; columnFocusIndex: number };
  restorePath(path: ColumnPathEntry[], selections: ColumnSelection[], focusIndex: number): Promise<void> | void;
}

const none: NavigationAccessors = {
  getSourceId: () => null,
  getScopeId: () => null,
  setSourceId: () => {},
  setScopeId: () => {},
};

export const links: { accessors: NavigationAccessors; handlers: RestoreHandlers | null } = {
  accessors: none,
  handlers: null,
};

export function setNavigationAccessors(accessors: NavigationAccessors): void {
  links.accessors = accessors;
}

export function setRestoreHandlers(handlers: RestoreHandlers): void {
  links.handlers = handlers;
}

const columnControllers = new Map<PaneId, ColumnController>();

/** A pane's column view registers itself while it exists; the returned function unregisters it. */
export function registerColumnController(pane: PaneId, controller: ColumnController): () => void {
  columnControllers.set(pane, controller);
  return () => {
    if (columnControllers.get(pane) === controller) columnControllers.delete(pane);
  };
}

export function columnControllerFor(pane: PaneId): ColumnController | null {
  return columnControllers.get(pane) ?? null;
}
