// Where one pane's file view is: its mode, the navigation inside the tab's
// location, the archive or bundle entered, the source listed and the folder
// shown. Everything here is derived from the pane's props.

import { isCloudSource, type FilterCriteria } from '$lib/bridge';
import { findSource } from '$lib/listing/listingTabs';
import { paneKey } from '$lib/listing/readGroups';
import { sources } from '$lib/state/sources.svelte';
import type { PaneId, TabState } from '$lib/state/tabTypes';
import {
  archiveLocation,
  bundleLocation,
  bundleLocationText,
  folderShown,
  locationRoot,
  multiSourceIds,
  sourceRootEntry,
} from '$lib/views/folderLocation';

import { sameJson } from './onChange.svelte';

/** What the page tells a pane's file view about its tab. */
export interface PaneProps {
  readonly tabId: string;
  readonly sourceId: number | null;
  readonly sourcePath: string | null;
  readonly tabState: TabState;
  readonly paneId: PaneId | null;
}

export class FolderPlace {
  readonly #props: PaneProps;

  constructor(props: PaneProps) {
    this.#props = props;
  }

  get tab(): TabState {
    return this.#props.tabState;
  }
  get tabId(): string {
    return this.#props.tabId;
  }
  get sourceId(): number | null {
    return this.#props.sourceId;
  }
  get sourcePath(): string | null {
    return this.#props.sourcePath;
  }
  get paneId(): PaneId | null {
    return this.#props.paneId;
  }

  readonly pane = $derived(paneKey(this.paneId));
  /** The pane as navigation takes it: none means the active one. */
  readonly navPane = $derived(this.paneId ?? undefined);

  readonly mode = $derived(this.tab.viewMode);
  readonly flat = $derived(this.mode === 'flat');
  readonly grid = $derived(this.mode === 'grid');
  readonly columns = $derived(this.mode === 'column');

  readonly nav = $derived(this.tab.navigationPath);
  #filters: FilterCriteria | undefined;
  /** The tab's filters, kept as the same object while they stay equal as sent: what reads them reruns only on a real change. */
  readonly filters: FilterCriteria = $derived.by(() => {
    const next = this.tab.filters;
    if (this.#filters === undefined || !sameJson(this.#filters, next)) this.#filters = next;
    return this.#filters;
  });
  readonly sortColumn = $derived(this.tab.sortColumn);
  readonly sortDirection = $derived(this.tab.sortDirection);
  readonly archive = $derived(archiveLocation(this.nav));
  readonly bundle = $derived(bundleLocation(this.nav));
  readonly insideBundle = $derived(this.bundle !== null);
  /** The bundle's sub path the rows lie below, or null outside a bundle. */
  readonly bundlePath = $derived(this.bundle ? bundleLocationText(this.bundle) : null);

  readonly rootEntry = $derived(sourceRootEntry(this.nav));
  readonly listedSourceId = $derived(
    this.rootEntry?.sourceId ??
      this.sourceId ??
      (this.filters.sourceIds?.length === 1 ? this.filters.sourceIds[0] : null),
  );
  readonly listedSource = $derived(findSource(this.listedSourceId));
  readonly isCloud = $derived(this.listedSource !== null && isCloudSource(this.listedSource));
  readonly folder = $derived(folderShown(this.nav, locationRoot(this.nav, this.filters, this.listedSource)));
  /** The sources whose roots the view lists side by side, or null where it lists one folder. */
  readonly rootsOf = $derived(this.rootEntry ? null : multiSourceIds(this.filters, this.sourceId, sources.current));
  // The roots listed change when a source is added or removed, not with every count a sync reports.
  readonly rootsKey = $derived(
    this.rootsOf
      ? sources.current
          .filter((s) => this.rootsOf!.includes(s.id))
          .map((s) => s.id)
          .join(',')
      : '',
  );

  /** The parent a new folder goes into, or null where none can be made. */
  newFolderParent(): string | null {
    if (this.archive || this.bundle) return null;
    const last = this.nav.at(-1);
    if (last && (last.type === 'folder' || last.type === 'cloud-folder')) return last.path;
    if (this.sourcePath) return this.sourcePath;
    if (this.listedSource?.type === 'network') return '/';
    return null;
  }
}
