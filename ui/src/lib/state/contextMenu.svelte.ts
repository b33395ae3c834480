// The one context menu of the window: which menu is open (by its id, such as
// "source-3" or "scope-7") and where. Opening one closes any other.

export interface MenuPoint {
  x: number;
  y: number;
}

class ContextMenuState {
  openId = $state<string | null>(null);
  point = $state<MenuPoint>({ x: 0, y: 0 });

  open(id: string, point: MenuPoint): void {
    this.openId = id;
    this.point = point;
  }

  close(): void {
    this.openId = null;
  }

  isOpen(id: string): boolean {
    return this.openId === id;
  }
}

export const contextMenu = new ContextMenuState();

/** Keeps a menu of `size` inside the window, moving it left or up from the point when it would overflow. */
export function placeMenu(point: MenuPoint, size: { width: number; height: number }, view = { width: innerWidth, height: innerHeight }): MenuPoint {
  const x = point.x + size.width > view.width ? Math.max(0, view.width - size.width) : point.x;
  const y = point.y + size.height > view.height ? Math.max(0, view.height - size.height) : point.y;
  return { x, y };
}
