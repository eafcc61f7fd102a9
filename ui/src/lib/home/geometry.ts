// Sizes of the home frame that follow from element geometry: tab widths, the split of the
// title bar between the two tab bars, and where a tab's web view lies in its pane.

import { TITLEBAR_HEIGHT } from '$lib/services/constants';

export const NEW_TAB_BUTTON_RESERVE = 40;
export const MIN_TAB_WIDTH = 60;
export const MAX_TAB_WIDTH = 200;
// Below this the tabs are squeezed (down to MIN_TAB_WIDTH); above it they may grow.
const SQUEEZE_LIMIT = 120;
export const PANE_GAP = 4;

// Width of each of `count` tabs in a bar whose wrapper is `available` pixels wide.
export function tabWidth(available: number, count: number): number {
  const width = Math.floor((available - NEW_TAB_BUTTON_RESERVE) / Math.max(count, 1));
  return width > SQUEEZE_LIMIT ? Math.min(width, MAX_TAB_WIDTH) : Math.max(width, MIN_TAB_WIDTH);
}

// Where a tab strip that scrolls must stand (its scrollLeft) so that the tab at `left` with
// `width` (offsets in the strip) is whole in view, moving as little as it can. The last
// NEW_TAB_BUTTON_RESERVE pixels of the view are the new-tab button's, which stays there.
export function scrollToShow(scrollLeft: number, viewWidth: number, left: number, width: number): number {
  const room = viewWidth - NEW_TAB_BUTTON_RESERVE;
  if (left < scrollLeft || room <= 0) return Math.max(0, left);
  if (left + width > scrollLeft + room) return left + width - room;
  return scrollLeft;
}

// The left tab bar's share of the title bar's tab area, in percent, so that the border
// between the bars stands above the middle of the window where the two panes meet.
// Null while the area has no width yet.
export function leftPercent(innerWidth: number, area: { left: number; width: number }): number | null {
  if (!(area.width > 0)) return null;
  const percent = ((innerWidth / 2 - area.left) / area.width) * 100;
  return Math.min(80, Math.max(20, percent));
}

export interface PaneRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// A tab web view's place in physical pixels of the window's client area.
export function paneRect(
  windowWidth: number,
  windowHeight: number,
  devicePixelRatio: number,
  splitOn: boolean,
  rightPane: boolean
): PaneRect {
  const gap = splitOn ? PANE_GAP : 0;
  const width = Math.round(splitOn ? (windowWidth - gap) / 2 : windowWidth);
  const top = Math.round(TITLEBAR_HEIGHT * (devicePixelRatio || 1));
  return {
    x: rightPane && splitOn ? width + gap : 0,
    y: top,
    width,
    height: Math.round(windowHeight - top)
  };
}
