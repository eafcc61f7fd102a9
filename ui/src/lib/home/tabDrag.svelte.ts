// The pointer drag of one tab bar: press a tab, move past the threshold, release. Where
// the release lands decides what happens: outside the window the tab is torn off into a
// window of its own, in the other half of the window it moves to the other pane, and
// anywhere else it takes the place shown by the drop indicator.

import { commands, errorText, log } from '$lib/bridge';
import type { ScreenPoint, TabConfig } from '$lib/types';
import { DETACH_WARNING_MS, isRestrictedUrl, notifyMoveRefused } from './restricted';

export const DRAG_THRESHOLD_PX = 5;
export const MOVE_INTERVAL_MS = 16;
// The bar still counts as under the pointer this far below its bottom edge.
export const BAR_RELEASE_BAND_PX = 25;
export const INDICATOR_DELAY_AFTER_REORDER_MS = 150;
export const HIDDEN_INDICATOR = 'display: none;';

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
  width: number;
}

// A tab's offset and width relative to the bar's wrapper.
export interface TabSpan {
  left: number;
  width: number;
}

// What the drag reads of the bar and the page; all in client coordinates.
export interface TabBarView {
  wrapper(): Box;
  tabs(): TabSpan[];
  body(): Box;
  // How far the bar's strip of tabs is scrolled; tab offsets count from the strip's start.
  scrollLeft?(): number;
}

export interface TabBarContext {
  windowLabel: string;
  rightPane: boolean;
  // This bar's tabs, in order, as the store holds them now.
  paneTabs(): TabConfig[];
  // How many left-pane tabs the window holds.
  leftTabCount(): number;
  splitOn(): boolean;
  // Places the active-tab indicator after `delayMs`.
  placeActiveIndicator(delayMs: number): void;
  activate(tabId: string): Promise<void>;
}

export interface PointerPress {
  button: number;
  x: number;
  y: number;
  pointerId: number;
  element: Element;
  onCloseButton: boolean;
}

export interface TabDragOptions {
  now?: () => number;
  body?: HTMLElement;
}

export class TabDrag {
  dropIndex = 0;
  dragStartIndex: number | null = null;
  draggedTabId = $state<string | null>(null);
  dragging = $state(false);
  warnedTabId = $state<string | null>(null);
  dropIndicatorStyle = $state(HIDDEN_INDICATOR);

  #down = { x: 0, y: 0 };
  #capture: { element: Element; pointerId: number } | null = null;
  #lastMoveTime = 0;
  #warningTimer: ReturnType<typeof setTimeout> | undefined;
  #now: () => number;
  #body: HTMLElement;

  constructor(
    private readonly view: TabBarView,
    private readonly bar: TabBarContext,
    options: TabDragOptions = {}
  ) {
    this.#now = options.now ?? (() => performance.now());
    this.#body = options.body ?? document.body;
  }

  press(press: PointerPress, index: number, tab: TabConfig): void {
    if (press.button !== 0 || press.onCloseButton) return;
    this.#down = { x: press.x, y: press.y };
    this.draggedTabId = tab.id;
    this.dragStartIndex = index;
    this.dropIndex = index;
    try {
      press.element.setPointerCapture(press.pointerId);
      this.#capture = { element: press.element, pointerId: press.pointerId };
    } catch {
      // Without the capture a release outside the window is not seen; the drag still works inside.
      this.#capture = null;
    }
  }

  move(x: number, y: number): void {
    if (this.draggedTabId === null) return;
    const now = this.#now();
    if (now - this.#lastMoveTime < MOVE_INTERVAL_MS) return;
    this.#lastMoveTime = now;
    if (!this.dragging && (Math.abs(x - this.#down.x) > DRAG_THRESHOLD_PX || Math.abs(y - this.#down.y) > DRAG_THRESHOLD_PX)) {
      this.dragging = true;
      this.#body.classList.add('is-dragging');
    }
    if (this.dragging) this.#hover(x);
  }

  #hover(x: number): void {
    const wrapper = this.view.wrapper();
    const seen = x - wrapper.left;
    if (seen < 0 || seen > wrapper.width) return;
    const px = seen + (this.view.scrollLeft?.() ?? 0);
    const spans = this.view.tabs();
    const hovered = spans.findIndex((span) => span.left <= px && span.left + span.width >= px);
    if (hovered < 0 || hovered === this.dragStartIndex || hovered === this.dropIndex) return;
    this.dropIndex = hovered;
    const span = spans[hovered];
    const left = (this.dragStartIndex ?? 0) < hovered ? span.left + span.width : span.left;
    this.dropIndicatorStyle = `display: block; left: ${left}px; opacity: 1;`;
  }

  // Ends the press at client point (x, y); `screen` is the same point on the screen, where a
  // torn-off tab's window opens. Resolves once the command of the release has answered.
  async release(x: number, y: number, screen?: ScreenPoint): Promise<void> {
    if (this.draggedTabId === null) return;
    this.#releaseCapture();
    if (!this.dragging) {
      this.#reset(0);
      return;
    }
    const tabId = this.draggedTabId;
    const body = this.view.body();
    const wrapper = this.view.wrapper();
    const outside = x < body.left || x > body.right || y < body.top || y > body.bottom;
    const overBar = x >= wrapper.left && x <= wrapper.right && y >= wrapper.top && y <= wrapper.bottom + BAR_RELEASE_BAND_PX;
    const rightHalf = x > body.left + body.width / 2;

    if (outside) {
      await this.#detach(tabId, screen);
      this.#reset(0);
      return;
    }
    const toRight = rightHalf && !this.bar.rightPane && !overBar;
    const toLeft = !rightHalf && this.bar.rightPane && this.bar.splitOn() && !overBar;
    if (toRight || toLeft) {
      await this.#moveToPane(tabId, toRight);
      this.#reset(0);
      return;
    }
    const from = this.dragStartIndex ?? 0;
    const to = this.dropIndex;
    if (to !== from) {
      await commands.reorderTabs(this.bar.windowLabel, from, to, this.bar.rightPane).catch(() => undefined);
      const landed = this.bar.paneTabs()[to];
      if (landed) await this.bar.activate(landed.id);
    }
    this.#reset(INDICATOR_DELAY_AFTER_REORDER_MS);
  }

  async #detach(tabId: string, screen: ScreenPoint | undefined): Promise<void> {
    const windowId = this.bar.windowLabel;
    try {
      const address = await commands.getCurrentUrl(windowId, tabId);
      if (isRestrictedUrl(address)) {
        void log.info('[TabContainer] Preventing detach - showing notification and warning');
        await notifyMoveRefused();
        this.#warn(tabId);
        return;
      }
      await commands.detachTab(windowId, tabId, screen);
    } catch (error) {
      void log.error(`[TabContainer] Failed to detach tab: ${errorText(error)}`);
    }
  }

  async #moveToPane(tabId: string, toRight: boolean): Promise<void> {
    if (!this.bar.paneTabs().some((tab) => tab.id === tabId)) {
      void log.error(`[TabContainer] Could not find dragged tab: ${tabId}`);
      return;
    }
    // The window always keeps a tab on the left.
    if (!this.bar.rightPane && this.bar.leftTabCount() <= 1) return;
    try {
      await commands.moveTabToPane(this.bar.windowLabel, tabId, toRight);
      setTimeout(() => {
        commands.setFocusedWebview(tabId).catch(() => undefined);
      }, 0);
    } catch (error) {
      void log.error(`[TabContainer] Failed to move tab between panes: ${errorText(error)}`);
    }
  }

  #warn(tabId: string): void {
    clearTimeout(this.#warningTimer);
    this.warnedTabId = tabId;
    this.#warningTimer = setTimeout(() => {
      if (this.warnedTabId === tabId) this.warnedTabId = null;
    }, DETACH_WARNING_MS);
  }

  #releaseCapture(): void {
    const capture = this.#capture;
    this.#capture = null;
    if (!capture) return;
    try {
      capture.element.releasePointerCapture(capture.pointerId);
    } catch {
      // Already released (the element went away, or the system took the pointer).
    }
  }

  #reset(indicatorDelayMs: number): void {
    this.dragging = false;
    this.draggedTabId = null;
    this.dragStartIndex = null;
    this.#body.classList.remove('is-dragging');
    this.dropIndicatorStyle = HIDDEN_INDICATOR;
    this.bar.placeActiveIndicator(indicatorDelayMs);
  }

  // The bar goes away: whatever is pressed or dragged ends without a move.
  dispose(): void {
    this.#releaseCapture();
    this.#body.classList.remove('is-dragging');
    clearTimeout(this.#warningTimer);
  }
}
