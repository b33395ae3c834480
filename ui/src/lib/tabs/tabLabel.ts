// What a tab reads: its source or scope name, and the folder it was opened
// at or has gone into since, so that tabs (and panes) tell apart where they are.

import { pathSeparators, type Scope, type Source } from '$lib/bridge';
import type { PathSegment } from '$lib/state/navigationTypes';
import type { TabLocation, TabState } from '$lib/state/tabTypes';

const lastComponent = (path: string) => path.split(pathSeparators()).filter(Boolean).at(-1) ?? path;

/** Where a tab is inside its location: its columns in the column view (the first lists the root), else its path. */
export function placeOf(
  state: Pick<TabState, 'viewMode' | 'columnPath' | 'navigationPath'>,
): ReadonlyArray<Pick<PathSegment, 'name'>> {
  if (state.viewMode !== 'column' || !state.columnPath.length) return state.navigationPath;
  return state.columnPath.slice(1).map((path) => ({ name: lastComponent(String(path)) }));
}

export function tabLabel(
  location: TabLocation,
  sources: readonly Source[],
  scopes: readonly Scope[],
  path: ReadonlyArray<Pick<PathSegment, 'name'>> = [],
): string {
  if (location.type === 'scope') return scopes.find((s) => s.id === location.scopeId)?.name ?? 'Tab';
  const source = sources.find((s) => s.id === location.sourceId);
  if (!source) return 'Tab';
  const folder = path.at(-1)?.name ?? (location.folderPath ? lastComponent(location.folderPath) : null);
  return folder ? `${source.name} / ${folder}` : source.name;
}

export function tabTooltip(location: TabLocation, scopes: readonly Scope[]): string | undefined {
  if (location.type === 'scope') return scopes.find((s) => s.id === location.scopeId)?.name;
  return location.folderPath || undefined;
}
