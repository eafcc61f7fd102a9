// The home page's way to the native side. Its components show what this module holds and
// hand it the user's actions: the title bar (window buttons, close all, share, the
// download indicator and error state, the page's own keys), each tab bar's operations,
// the page's timers (showing the main window, saving the session's cookies), and the start
// of a detached window's page, which shows the same tabs.

import { Listeners, commands, emitEvent, errorText, getCurrentWindow, log, onEvent } from '$lib/bridge';
import { getOrInitializeAppConfig } from '$lib/services/config';
import { SHOW_WINDOW_DELAY_MS } from '$lib/services/constants';
import { shareTab } from '$lib/shell/titlebar';
import { TimedBanner } from '$lib/shell/titlebarBanners.svelte';
import { WindowControls, failedListener } from '$lib/shell/windowControls.svelte';
import { isRightPane, mergeWindowTabs } from '$lib/stores/tabEvents';
import { TabOperationInProgressError, addNewTabHelper, initTabListeners, setActiveTab, tabStore } from '$lib/stores/tabs.svelte';
import type { TabConfig } from '$lib/types';
import { DownloadCounts } from './downloads.svelte';
import { pageKeyAction } from './pageKeys';
import { tabToShare } from './share';
import { dropTab } from './tabDrop';

export const MAXIMIZE_SETTLE_MS = 100;
export const COOKIE_SAVE_INTERVAL_MS = 300_000;

export type ShareSide = 'left' | 'right' | null;

function tabsOf(windowLabel: string): TabConfig[] {
  return tabStore.tabs.filter((tab) => tab.window_id === windowLabel);
}

// Merges the window's layout into the store without listing a tab twice; the tab events
// are followed before, so that a tab announced while the layout is read is kept.
async function loadLayout(windowLabel: string, withRightPane: boolean, logPrefix: string): Promise<void> {
  try {
    const layout = await commands.getWindowLayout(windowLabel);
    if (layout.tabs?.length) {
      const listed = withRightPane ? [...layout.tabs, ...(layout.right_tabs ?? [])] : layout.tabs;
      tabStore.tabs = mergeWindowTabs(tabStore.tabs, windowLabel, listed);
    }
  } catch (error) {
    void log.error(`${logPrefix} Failed to load window layout: ${errorText(error)}`);
  }
}

export class HomeTitlebar {
  readonly controls = new WindowControls({ settleMs: MAXIMIZE_SETTLE_MS });
  readonly windowLabel = this.controls.label;
  // Shows while a download failed in the last few seconds.
  readonly downloadError = new TimedBanner();
  readonly downloads = new DownloadCounts();
  // While the share dialog asks for a side: the answer's way back.
  shareChoice = $state<((choice: ShareSide) => void) | null>(null);
  #listeners = new Listeners();

  // Share, close-all and the tab bars act on this window's tabs only.
  get ownTabs(): TabConfig[] {
    return tabsOf(this.windowLabel);
  }
  get hasTabs(): boolean {
    return this.ownTabs.length > 0;
  }
  get splitMode(): boolean {
    return this.ownTabs.some(isRightPane);
  }
  get canCloseAll(): boolean {
    return this.ownTabs.length > 1;
  }

  // Follows the downloads: the indicator's counts.
  followDownloads(): void {
    const fail = (error: unknown) => console.error('Download indicator listener failed:', error);
    this.#listeners.follow(
      onEvent('download_started', () => this.downloads.started()),
      fail
    );
    this.#listeners.follow(
      onEvent('download_completed', () => this.downloads.finished()),
      fail
    );
    this.#listeners.follow(
      onEvent('download-failed', () => this.downloads.failed()),
      fail
    );
  }

  // Follows the window and the events for this window's bar; `onResized` runs after
  // each resize of the window.
  start(onResized: () => void): void {
    this.controls.start(onResized);
    const own = { window: this.windowLabel };
    this.#listeners.follow(
      onEvent(
        'download-failed',
        (payload) => {
          this.downloadError.show();
          void log.error(`Download failed: ${payload?.error}`);
        },
        own
      ),
      failedListener
    );
    this.#listeners.follow(
      onEvent('close-share-dialog', () => this.shareChoice?.(null), own),
      failedListener
    );
  }

  stop(): void {
    this.controls.stop();
    this.downloadError.dispose();
    this.downloads.dispose();
    this.shareChoice?.(null);
    this.#listeners.stop();
  }

  openSettings(): void {
    commands.openSettingsWindow().catch((error) => {
      void log.error(`Failed to open settings window: ${errorText(error)}`);
    });
  }

  async openDownloadsFolder(): Promise<void> {
    try {
      await commands.openDownloadsFolder();
      this.downloads.folderOpened();
    } catch (error) {
      console.error('Failed to open downloads folder:', error);
    }
  }

  async closeAll(): Promise<void> {
    if (!this.canCloseAll) return;
    try {
      await commands.closeAllTabs(this.windowLabel);
    } catch (error) {
      void log.error(`Failed to close all tabs: ${errorText(error)}`);
    }
  }

  #askSide(): Promise<ShareSide> {
    return new Promise((resolve) => {
      this.shareChoice = (choice) => {
        this.shareChoice = null;
        resolve(choice);
      };
    });
  }

  // In split view the user picks a side first; without a side nothing is shared.
  async share(): Promise<void> {
    let choice: 'left' | 'right' | 'single' = 'single';
    if (this.splitMode) {
      const side = await this.#askSide();
      if (!side) return;
      choice = side;
    }
    await shareTab(this.windowLabel, tabToShare(tabStore.tabs, this.windowLabel, choice));
  }

  // A key the page itself handles; true when it was one.
  pageKey(event: KeyboardEvent): boolean {
    const action = pageKeyAction(event);
    if (!action) return false;
    if (action === 'toggle-maximize') this.controls.toggleMaximize();
    else
      emitEvent('refresh-webviews').catch((error) => {
        void log.error(`Failed to emit refresh-webviews: ${errorText(error)}`);
      });
    return true;
  }
}

// One tab bar of the home window: its window's tabs of one pane.
export class TabBar {
  // Where a new tab of this bar opens: the settings' start address, then whatever the
  // environment changes it to.
  newTabUrl = $state('');
  readonly windowLabel: string;
  readonly rightPane: boolean;
  #listeners = new Listeners();

  constructor(windowLabel: string, rightPane: boolean) {
    this.windowLabel = windowLabel;
    this.rightPane = rightPane;
  }

  get ownTabs(): TabConfig[] {
    return tabsOf(this.windowLabel);
  }
  get paneTabs(): TabConfig[] {
    return this.ownTabs.filter((tab) => isRightPane(tab) === this.rightPane);
  }

  // Follows the tabs, loads the window's layout into the store (left bar of a window the
  // page knows no tabs of yet), then opens a first tab where the window has none.
  // `tabsKnown` runs once the tabs are in the store.
  async start(tabsKnown: () => void): Promise<void> {
    try {
      const hadTabs = this.ownTabs.length > 0;
      await initTabListeners(this.windowLabel);
      if (!this.rightPane && !hadTabs) await loadLayout(this.windowLabel, true, '[TabContainer]');
      tabsKnown();
      if (!this.rightPane && this.paneTabs.length === 0) await this.newTab();
      const config = await getOrInitializeAppConfig();
      const start = config.lastOpenedUrl || config.environmentUrl;
      if (start) this.newTabUrl = start;
      this.#listeners.keep(
        await onEvent('environment-url-changed', (payload) => {
          if (payload?.url) this.newTabUrl = payload.url;
        })
      );
    } catch (error) {
      void log.error(`[TabContainer] Fatal error during initialization: ${errorText(error)}`);
    }
  }

  stop(): void {
    this.#listeners.stop();
  }

  activate(tabId: string): Promise<void> {
    return setActiveTab(tabId, this.rightPane);
  }

  // A refusal leaves the tab in place until a tab event says otherwise.
  close(tabId: string): void {
    commands.closeTab(this.windowLabel, tabId).catch(() => undefined);
  }

  async newTab(): Promise<void> {
    try {
      await addNewTabHelper(this.windowLabel, this.newTabUrl, this.rightPane);
    } catch (error) {
      if (error instanceof TabOperationInProgressError) return;
      void log.error(`[TabContainer] Failed to add new tab: ${errorText(error)}`);
    }
  }

  // A press on the bar's empty part gives the keyboard back to the active tab's page.
  focusActive(): void {
    const active = this.paneTabs.find((tab) => tab.active);
    if (!active) return;
    commands.setFocusedWebview(active.id).catch((error) => {
      void log.error(`[TabContainer] Failed to set focused webview on tab bar click: ${errorText(error)}`);
    });
  }

  // A tab dropped onto this bar from another window, landing at `position`.
  drop(raw: string, position: number): Promise<void> {
    return dropTab(raw, { windowLabel: this.windowLabel, rightPane: this.rightPane, position });
  }
}

// Start of a detached window's page: its tabs followed, then its layout in the store.
// Resolves with the window's label.
export async function startWindowPage(): Promise<string> {
  const label = getCurrentWindow().label;
  try {
    await initTabListeners(label);
    await loadLayout(label, false, '[Window]');
  } catch (error) {
    void log.error(`[Window] Fatal error during initialization: ${errorText(error)}`);
  }
  return label;
}

// The main window starts hidden; it is shown once the frame has had a moment to render.
// Returns the cancel.
export function showMainWindowSoon(): () => void {
  const timer = setTimeout(() => {
    commands.showWindow().catch((error) => console.error('Failed to show window:', error));
  }, SHOW_WINDOW_DELAY_MS);
  return () => clearTimeout(timer);
}

// The session's cookies are saved now and then, and when the page goes, so that a crash
// loses at most a few minutes of sign-in state. Returns the stop.
export function saveCookiesRegularly(): () => void {
  const interval = setInterval(() => {
    commands.saveCookies().catch((error) => console.error('[Cookie Auto-Save] Failed to save cookies:', error));
  }, COOKIE_SAVE_INTERVAL_MS);
  const onUnload = () => {
    commands.saveCookies().catch((error) => console.error('[Cookie Save on Unload] Failed:', error));
  };
  window.addEventListener('beforeunload', onUnload);
  return () => {
    clearInterval(interval);
    window.removeEventListener('beforeunload', onUnload);
  };
}
