// The one context menu of the window: which menu is open (by its id, such as
// "source-3", "file-12" or "folder-/a/b") and where. Opening one closes any other.

export interface MenuPoint {
  x: number;
  y: number;
}

class ContextMenuState {
  openId = $state<string | null>(null);
  point = $state<MenuPoint>({ x: 0, y: 0 });
  /** The clicked row's box, for placing the share sheet under it. */
  anchorRect = $state<DOMRect | null>(null);

  open(id: string, point: MenuPoint, anchorRect: DOMRect | null = null): void {
    this.openId = id;
    this.point = point;
    this.anchorRect = anchorRect;
  }

  close(): void {
    this.openId = null;
  }

  isOpen(id: string): boolean {
    return this.openId === id;
  }

  /** The pointer's x and the bottom of the clicked row. */
  get shareAnchor(): MenuPoint {
    return { x: this.point.x, y: this.anchorRect ? this.anchorRect.bottom : this.point.y };
  }
}

export const contextMenu = new ContextMenuState();

/** Keeps a menu of `size` inside the window, moving it left or up from the point when it would overflow. */
export function placeMenu(
  point: MenuPoint,
  size: { width: number; height: number },
  view = { width: innerWidth, height: innerHeight },
): MenuPoint {
  const x = point.x + size.width > view.width ? Math.max(0, view.width - size.width) : point.x;
  const y = point.y + size.height > view.height ? Math.max(0, view.height - size.height) : point.y;
  return { x, y };
}

/** The file views' menus stay 8 px inside the window on every side. */
export function placeInside(
  point: MenuPoint,
  size: { width: number; height: number },
  view = { width: innerWidth, height: innerHeight },
): MenuPoint {
  const margin = 8;
  let { x, y } = point;
  if (x + size.width > view.width - margin) x = view.width - size.width - margin;
  if (y + size.height > view.height - margin) y = view.height - size.height - margin;
  return { x: Math.max(margin, x), y: Math.max(margin, y) };
}

/** Calls `onSize` with the element's size now and whenever it changes; the returned function stops watching. */
export function watchSize(element: HTMLElement, onSize: (size: { width: number; height: number }) => void): () => void {
  const measure = () => onSize({ width: element.offsetWidth, height: element.offsetHeight });
  const observer = new ResizeObserver(measure);
  observer.observe(element);
  measure();
  return () => observer.disconnect();
}
