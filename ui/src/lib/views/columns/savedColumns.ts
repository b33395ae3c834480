// Which columns a column view opens with. The tab's own column path when it
// leads to where the tab is; otherwise the folders of the tab's navigation
// path, so that switching to the column view inside a folder shows that
// folder, with every folder on the way to it selected in its column.

import type { TabState } from '$lib/state/tabTypes';

import type { SerializedColumns } from './columnStore.svelte';

const inside = (root: string, path: string) => path.startsWith(root.endsWith('/') ? root : `${root}/`);

export function savedColumns(
  tab: Pick<TabState, 'columnPath' | 'columnSelections' | 'columnFocusIndex' | 'navigationPath'>,
  root: string,
): SerializedColumns | null {
  const kept = tab.columnPath as string[];
  const own: SerializedColumns | null =
    kept.length && kept[0] === root
      ? {
          columnPath: kept,
          columnSelections: tab.columnSelections as number[],
          columnFocusIndex: tab.columnFocusIndex,
        }
      : null;
  const nav = tab.navigationPath;
  // Archives, bundles and drives' folder ids have no column path of this kind.
  if (!nav.length || nav.some((segment) => segment.type !== 'folder' || !inside(root, segment.path))) return own;
  const here = nav.at(-1)!.path;
  if (own?.columnPath.includes(here)) return own;
  const columnPath = [root, ...nav.map((segment) => segment.path)];
  return { columnPath, columnSelections: [], columnFocusIndex: columnPath.length - 1 };
}
