// The one properties popover of the window: the item it describes, where it
// opened and what its view already knows of a folder's size.

import type { PropertiesPlace } from '$lib/views/properties/propertyEntries';
import type { DisplayItem } from '$lib/views/displayItem';

export interface PropertiesRequest {
  /** The pane whose view draws the popover. */
  paneId: string;
  item: DisplayItem;
  x: number;
  y: number;
  place: PropertiesPlace;
  /** The source a folder's size is asked of. */
  sourceId: number | null;
  knownSize: { totalSize: number; fileCount: number } | null;
}

class PropertiesPopoverState {
  current = $state<PropertiesRequest | null>(null);

  open(request: PropertiesRequest): void {
    this.current = request;
  }

  close(): void {
    this.current = null;
  }
}

export const propertiesPopover = new PropertiesPopoverState();
