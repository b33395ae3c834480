// The window reports drag positions in its own coordinates, menu bar
// included; the page's point is below that bar.

import { invoke, type WindowPoint } from '$lib/bridge';

export interface ViewMetrics {
  /** The window's inner height as the native side reports it, in logical pixels; null when unknown. */
  windowInnerHeight: number | null;
  innerWidth: number;
  innerHeight: number;
  devicePixelRatio: number;
}

/** The page's point for a window position: the bar above the page taken off, and a physical point scaled back. */
export function pagePoint(position: WindowPoint, view: ViewMetrics): WindowPoint {
  const bar = view.windowInnerHeight === null ? 0 : view.windowInnerHeight - view.innerHeight;
  const point = { x: position.x, y: bar > 0 ? position.y - bar : position.y };
  const outside = point.x < 0 || point.y < 0 || point.x > view.innerWidth || point.y > view.innerHeight;
  if (view.devicePixelRatio !== 1 && outside)
    return { x: point.x / view.devicePixelRatio, y: point.y / view.devicePixelRatio };
  return point;
}

async function windowInnerHeight(): Promise<number | null> {
  try {
    const [size, scale] = await Promise.all([invoke('plugin:window|inner_size'), invoke('plugin:window|scale_factor')]);
    return size.height / (scale || 1);
  } catch {
    return null;
  }
}

export async function viewMetrics(): Promise<ViewMetrics> {
  return { windowInnerHeight: await windowInnerHeight(), innerWidth, innerHeight, devicePixelRatio };
}
