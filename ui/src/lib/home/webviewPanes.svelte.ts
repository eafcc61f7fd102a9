// The tab web views of one window: each tab's web view is created the first time the tab
// is the active tab of a visible pane, placed in its pane, shown while it stays active and
// hidden (not closed) otherwise, so switching back does not reload it. Closed tabs close
// their web views; tabs that move to another window are only forgotten here, since labels
// are global and the web view may live on there.

import {
  Listeners,
  commands,
  errorText,
  getAllWebviews,
  getCurrentWindow,
  log,
  onEvents,
  openUrl,
  webview,
  type WindowHandle
} from '$lib/bridge';
import {
  handleDeepLinkCallback,
  isDeepLinkUrl,
  matchesPendingSignIn,
  navigateTabCallback,
  onDeepLink
} from '$lib/services/authRedirect';
import { callbackForLog, urlForLog } from '$lib/services/signInUrls';
import { isRightPane } from '$lib/stores/tabEvents';
import { splitViewState, tabStore } from '$lib/stores/tabs.svelte';
import { onZoomApplied, zoomState } from '$lib/stores/zoom.svelte';
import type { LoginRedirectState, TabConfig } from '$lib/types';
import { paneRect, type PaneRect } from './geometry';

export const SIZE_RETRY_MS = 100;
export const SIZE_RETRIES = 10;

export class WebviewContainer {
  windowLabel = $state('');
  windowWidth = $state(0);
  windowHeight = $state(0);
  // Tab ids whose web view this container created and has not closed or given up.
  recorded = $state<string[]>([]);
  creating = $state<Record<string, boolean>>({});

  #window: WindowHandle | null = null;
  #listeners = new Listeners();
  #retry: ReturnType<typeof setTimeout> | undefined;
  #ended = false;
  #pendingRedirect: { tabId: string; state: LoginRedirectState } | null = null;
  // Until the window's size has been read once there is no layout to place a tab in: a tab
  // shown before that waits for the first reading without a word, and only a size read as
  // 0 is reported for it.
  #sizeRead = false;
  #waitingForSize = new Set<string>();

  get ownTabs(): TabConfig[] {
    return tabStore.tabs.filter((tab) => tab.window_id === this.windowLabel);
  }
  get leftTabs(): TabConfig[] {
    return this.ownTabs.filter((tab) => !isRightPane(tab));
  }
  get rightTabs(): TabConfig[] {
    return this.ownTabs.filter(isRightPane);
  }
  get activeLeft(): TabConfig | undefined {
    return this.leftTabs.find((tab) => tab.active);
  }
  get activeRight(): TabConfig | undefined {
    return this.rightTabs.find((tab) => tab.active);
  }
  get splitOn(): boolean {
    return splitViewState.enabled;
  }
  get visibleIds(): string[] {
    const ids = [this.activeLeft?.id];
    if (this.splitOn) ids.push(this.activeRight?.id);
    return ids.filter((id): id is string => id !== undefined);
  }

  async start(): Promise<void> {
    try {
      onZoomApplied(() => this.placeAll());
      this.#window = getCurrentWindow();
      this.windowLabel = this.#window.label;
      this.#listeners.keep(await this.#window.onResized(() => void this.updateSize()));
      const removals = await onEvents([
        { event: 'tab-closed', handler: (tabId) => this.#closeTab(tabId) },
        { event: 'tab-detached', handler: (payload) => this.#forget(payload?.tabId) },
        {
          event: 'tab-window-changed',
          handler: (payload) => {
            if (payload?.newWindowId !== this.windowLabel) this.#forget(payload?.tabId);
          }
        },
        { event: 'refresh-webviews', handler: () => void this.refreshVisible() },
        { event: 'tab-external-redirect', handler: (payload) => void this.#externalRedirect(payload) }
      ]);
      this.#listeners.keep(removals);
      this.#listeners.keep(await onDeepLink((urls) => void this.#deepLink(urls)));
      await this.updateSize();
      this.#retrySize(1);
    } catch (error) {
      void log.error(`Error initializing component: ${errorText(error)}`);
    }
  }

  #retrySize(attempt: number): void {
    if (attempt >= SIZE_RETRIES || this.#ended) return;
    this.#retry = setTimeout(() => {
      if (this.windowWidth > 0 && this.windowHeight > 0) return;
      void this.updateSize().then(() => this.#retrySize(attempt + 1));
    }, SIZE_RETRY_MS);
  }

  async updateSize(): Promise<void> {
    if (!this.#window) {
      void log.warn('Window handle not available for size update');
      return;
    }
    try {
      const { width, height } = await this.#window.innerSize();
      this.#sizeRead = true;
      const waiting = [...this.#waitingForSize];
      this.#waitingForSize.clear();
      if (!(width > 0) || !(height > 0)) {
        void log.warn(`Invalid window dimensions: ${width}x${height}`);
        for (const id of waiting) this.#logInvalidSize(id);
        return;
      }
      if (width === this.windowWidth && height === this.windowHeight) return;
      this.windowWidth = width;
      this.windowHeight = height;
      await this.showTab(this.activeLeft);
      if (this.splitOn) await this.showTab(this.activeRight);
      this.placeAll();
    } catch (error) {
      void log.error(`Error updating window size: ${errorText(error)}`);
    }
  }

  #logInvalidSize(tabId: string): void {
    void log.error(`Invalid window dimensions for tab ${tabId}: width=${this.windowWidth}, height=${this.windowHeight}`);
  }

  rectOf(tab: TabConfig): PaneRect {
    // The window's own page is zoomed with the tabs, and the engine keeps devicePixelRatio
    // as it is when a page is zoomed: the title bar's height in physical pixels grows with
    // both, and a pane that ignored the zoom would cover the bar's lower edge.
    const ratio = (window.devicePixelRatio || 1) * zoomState.level;
    return paneRect(this.windowWidth, this.windowHeight, ratio, this.splitOn, isRightPane(tab));
  }

  // Brings the panes in line with the store: the active tabs shown, every other web view
  // hidden. Runs after each change of the active tabs, split view, size or recorded set.
  async sync(): Promise<void> {
    await this.showTab(this.activeLeft);
    this.hideOthers();
    if (this.splitOn) {
      await this.showTab(this.activeRight);
      this.hideOthers();
    }
  }

  async showTab(tab: TabConfig | undefined): Promise<void> {
    if (!tab || this.#ended) return;
    if (this.recorded.includes(tab.id)) {
      const rect = this.rectOf(tab);
      const view = webview(tab.id);
      try {
        await view.setPosition({ x: rect.x, y: rect.y });
        await view.setSize({ width: rect.width, height: rect.height });
        await view.show();
        await commands.showWebview(tab.id);
      } catch (error) {
        void log.error(`Failed to show existing webview ${tab.id}: ${errorText(error)}`);
      }
      return;
    }
    // One creation per tab at a time: a second one would replace the first web view.
    if (this.creating[tab.id]) return;
    await this.#create(tab);
  }

  async #create(tab: TabConfig): Promise<void> {
    this.creating[tab.id] = true;
    try {
      if (this.windowWidth <= 0 || this.windowHeight <= 0) {
        if (this.#sizeRead) this.#logInvalidSize(tab.id);
        else this.#waitingForSize.add(tab.id);
        return;
      }
      const rect = this.rectOf(tab);
      // The position is taken in logical pixels of the window here, so that the view starts
      // where it stays.
      const scale = window.devicePixelRatio || 1;
      await commands.createTabWebview(this.windowLabel, tab.id, tab.url, {
        x: rect.x / scale,
        y: rect.y / scale,
        width: rect.width,
        height: rect.height
      });
      const created = (await getAllWebviews()).find((view) => view.label === tab.id);
      if (!created) throw new Error(`Webview ${tab.id} not found after creation`);
      try {
        await webview(tab.id).setZoom(zoomState.level);
      } catch (error) {
        void log.error(`Failed to set zoom for tab ${tab.id}: ${errorText(error)}`);
      }
      if (this.#ended) {
        webview(tab.id).close().catch(() => undefined);
        return;
      }
      if (!this.recorded.includes(tab.id)) this.recorded = [...this.recorded, tab.id];
    } catch (error) {
      void log.error(`Failed to create webview for tab ${tab.id}: ${errorText(error)}`);
    } finally {
      this.creating[tab.id] = false;
    }
  }

  hideOthers(): void {
    const visible = this.visibleIds;
    for (const id of this.recorded) {
      if (!visible.includes(id)) webview(id).hide().catch(() => undefined);
    }
  }

  placeAll(): void {
    if (this.windowWidth <= 0 || this.windowHeight <= 0) return;
    for (const id of this.recorded) {
      const tab = this.ownTabs.find((t) => t.id === id);
      if (!tab) continue;
      const rect = this.rectOf(tab);
      const view = webview(id);
      view.setPosition({ x: rect.x, y: rect.y }).catch(() => undefined);
      view.setSize({ width: rect.width, height: rect.height }).catch(() => undefined);
    }
  }

  async refreshVisible(): Promise<void> {
    for (const id of this.visibleIds) {
      try {
        await commands.refreshWebview(id);
      } catch (error) {
        void log.error(`Failed to refresh webview ${id}: ${errorText(error)}`);
      }
    }
  }

  #closeTab(tabId: unknown): void {
    if (typeof tabId !== 'string' || !this.recorded.includes(tabId)) return;
    webview(tabId).close().catch(() => undefined);
    this.#forget(tabId);
  }

  #forget(tabId: unknown): void {
    if (typeof tabId === 'string' && this.recorded.includes(tabId)) this.recorded = this.recorded.filter((id) => id !== tabId);
  }

  async #externalRedirect(payload: { tabId: string; modifiedUrl: string; state: LoginRedirectState } | undefined) {
    if (!payload || !this.ownTabs.some((tab) => tab.id === payload.tabId)) return;
    void log.info(`[WebviewContainer] External redirect for tab ${payload.tabId}`);
    this.#pendingRedirect = { tabId: payload.tabId, state: payload.state };
    try {
      await openUrl(payload.modifiedUrl);
    } catch (error) {
      void log.error(`[WebviewContainer] Failed to open browser: ${errorText(error)}`);
    }
  }

  async #deepLink(urls: string[]): Promise<void> {
    void log.info(`[WebviewContainer] Deep link received: ${JSON.stringify((urls ?? []).map(callbackForLog))}`);
    try {
      await this.#window?.setFocus();
      await this.#window?.unminimize();
    } catch (error) {
      void log.error(`[WebviewContainer] Failed to focus or unminimize window: ${errorText(error)}`);
    }
    const callback = (urls ?? []).find((url) => isDeepLinkUrl(url));
    const pending = this.#pendingRedirect;
    if (!callback || !pending) return;
    // Only the answer to this tab's sign-in is followed; a stray or forged link (another
    // state, or none) leaves the sign-in waiting for its own.
    if (!matchesPendingSignIn(callback, pending.state)) {
      void log.warn(`[WebviewContainer] Ignored a deep link that answers no pending sign-in: ${urlForLog(callback)}`);
      return;
    }
    this.#pendingRedirect = null;
    const result = handleDeepLinkCallback(callback, pending.state, `[WebviewContainer:${pending.tabId}]`);
    if (!result.success) {
      void log.error(`[WebviewContainer] OAuth error for tab ${pending.tabId}: ${result.error}`);
      return;
    }
    if (!result.callbackUrl) {
      void log.error(`[WebviewContainer] Missing callback URL for tab ${pending.tabId}`);
      return;
    }
    void log.info(`[WebviewContainer] Navigating tab ${pending.tabId} to callback`);
    try {
      await navigateTabCallback(pending.tabId, result.callbackUrl);
    } catch (error) {
      void log.error(`[WebviewContainer] Failed to navigate tab: ${errorText(error)}`);
    }
  }

  // The page goes away: listeners stop and every web view this container still holds closes.
  stop(): void {
    this.#ended = true;
    clearTimeout(this.#retry);
    this.#listeners.stop();
    const elsewhere = (id: string) => tabStore.tabs.some((tab) => tab.id === id && tab.window_id !== this.windowLabel);
    for (const id of this.recorded) if (!elsewhere(id)) webview(id).close().catch(() => undefined);
    this.recorded = [];
  }
}
