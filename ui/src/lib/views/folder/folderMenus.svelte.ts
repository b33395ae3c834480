// The context menus of one pane's file view: one menu of a row or card open
// in the window under the item's id, and on the background what can be made
// there. The grid's menus act on the tab's selection, which the right click
// sets; the column view has menus of its own.

import { clearSelection } from '$lib/listing/tabSelection';
import { shareAvailable } from '$lib/page/shareAvailability.svelte';
import { contextMenu } from '$lib/state/contextMenu.svelte';
import { notifyFolderOperation, refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { displayFileOf, type DisplayItem } from '$lib/views/displayItem';
import { itemMenuFor, type ItemMenuView } from '$lib/views/itemMenu';
import { propertiesPopover } from '$lib/views/properties/propertiesPopover.svelte';
import type { RowDecorations } from '$lib/views/rowDecorations.svelte';
import { rowMenuFor, type RowMenu, type RowMenuView } from '$lib/views/rowMenu';

import type { FolderActions } from './folderActions.svelte';
import type { FolderLoading } from './folderLoading.svelte';
import type { FolderPlace } from './folderPlace.svelte';
import type { FolderSelection } from './folderSelection.svelte';

/** What the menus need of the grid drawn. */
export interface GridFocus {
  focusCard(index: number): void;
}

export class FolderMenus {
  rowMenu = $state<RowMenu | null>(null);
  emptyAreaMenu = $state<{ x: number; y: number } | null>(null);
  readonly #place: FolderPlace;
  readonly #loading: FolderLoading;
  readonly #selection: FolderSelection;
  readonly #actions: FolderActions;
  readonly #decorations: RowDecorations;
  readonly #grid: () => GridFocus | null;

  constructor(
    place: FolderPlace,
    loading: FolderLoading,
    selection: FolderSelection,
    actions: FolderActions,
    decorations: RowDecorations,
    grid: () => GridFocus | null,
  ) {
    this.#place = place;
    this.#loading = loading;
    this.#selection = selection;
    this.#actions = actions;
    this.#decorations = decorations;
    this.#grid = grid;
  }

  /** A right click on a row opens its menu; on the background, what can be made here. */
  open = (event: MouseEvent): void => {
    const place = this.#place;
    if (place.columns) return;
    const card = place.grid ? (event.target as Element).closest('[data-testid="grid-card"][data-index]') : null;
    if (card) return this.#openGridMenu(event, card);
    const row = (event.target as Element).closest('[role="row"][data-index]');
    if (row) {
      const item = this.#loading.itemAt(Number(row.getAttribute('data-index')));
      const menu = item ? rowMenuFor(item, this.#rowView()) : null;
      if (!menu) return;
      event.preventDefault();
      this.#show(menu, event, row);
      return;
    }
    if (place.archive || place.newFolderParent() === null) return;
    event.preventDefault();
    contextMenu.close();
    this.emptyAreaMenu = { x: event.clientX, y: event.clientY };
  };

  /** A right click on a card selects it unless it is selected, focuses it and opens its menu. */
  #openGridMenu(event: MouseEvent, card: Element): void {
    const index = Number(card.getAttribute('data-index'));
    const item = this.#decorations.decorate(this.#loading.itemAt(index));
    if (!item || item.type === 'parent-directory' || item.type === 'skeleton') return;
    event.preventDefault();
    this.#selection.selectForMenu(item, index);
    this.#grid()?.focusCard(index);
    this.#show(itemMenuFor(item, this.#gridView())!, event, card);
  }

  #show(menu: RowMenu, event: MouseEvent, at: Element): void {
    this.rowMenu = menu;
    contextMenu.open(menu.id, { x: event.clientX, y: event.clientY }, at.getBoundingClientRect());
  }

  /** The properties popover at the menu's place; the folder view knows its subfolders' sizes. */
  #openProperties(item: DisplayItem, place: 'list' | 'grid'): void {
    const { listedSourceId, pane } = this.#place;
    const sizes = this.#loading.listing.sizes;
    const knownSize =
      item.type === 'folder' && place === 'list' ? (sizes[item.cloudFolderId ?? item.path] ?? null) : null;
    const sourceId = item.type === 'folder' ? (item.sourceId ?? listedSourceId) : listedSourceId;
    propertiesPopover.open({ paneId: pane, item, ...contextMenu.point, place, sourceId, knownSize });
  }

  #rowView(): RowMenuView {
    const place = this.#place;
    const actions = this.#actions;
    const selection = this.#selection;
    const decorations = this.#decorations;
    return {
      get source() {
        return place.listedSource;
      },
      get selection() {
        return place.tab.selection;
      },
      selectedFiles: selection.files,
      selectedFolders: selection.folders,
      get insideBundle() {
        return place.insideBundle;
      },
      get renamingFileId() {
        return actions.renamingFileId;
      },
      get shareAvailable() {
        return shareAvailable.current;
      },
      get flat() {
        return place.flat;
      },
      open: actions.open,
      enter: (item) => (item.type === 'bundle' ? actions.enterBundle(item) : actions.enter(item)),
      toggleArchive: actions.toggleArchive,
      startRename: actions.startRename,
      startFolderRename: actions.startFolderRename,
      newFolderIn: actions.newFolderIn,
      refresh: () => refreshActivePane({ source: 'user-action' }),
      clearSelection,
      selectSuccessor: (fileIds, folderPaths) => selection.captureDeleteSuccessor({ fileIds, folderPaths }),
      invalidateTags: (ids) => decorations.invalidateTags(ids),
      invalidateLabels: (ids) => decorations.invalidateLabels(ids),
      showProperties: (item) => this.#openProperties(item, 'list'),
    };
  }

  #gridView(): ItemMenuView {
    const place = this.#place;
    const actions = this.#actions;
    const selection = this.#selection;
    return {
      place: 'grid',
      get paneId() {
        return place.pane;
      },
      get source() {
        return place.listedSource;
      },
      selectedItems: () => selection.items(),
      get insideBundle() {
        return place.insideBundle;
      },
      get shareAvailable() {
        return shareAvailable.current;
      },
      open: (item) =>
        item.type === 'file' || item.type === 'archived-file' ? actions.open(item.file) : actions.enter(item),
      showPackageContents: actions.enterBundle,
      startRename: (item) => actions.startRename(displayFileOf(item)?.id ?? null),
      clearSelection,
      refresh: notifyFolderOperation,
      captureDeleteSuccessor: (deletion) => selection.captureDeleteSuccessor(deletion),
      showProperties: (item) => this.#openProperties(item, 'grid'),
    };
  }
}
