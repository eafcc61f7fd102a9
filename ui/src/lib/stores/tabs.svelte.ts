// The page's mirror of the tabs of every window it has heard of, the split-view flag of
// its own window, and the tab operations. The native window manager owns the tabs; the
// mirror follows its events.

import { commands, errorText, log, onEvents } from '$lib/bridge';
import type { EventEntry } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { getOrInitializeAppConfig } from '$lib/services/config';
import type { TabConfig } from '$lib/types';
import { TAB_EVENTS, isRightPane, reduceTabEvent, type TabEventArgs } from './tabEvents';

export const tabStore = $state({ tabs: [] as TabConfig[] });
export const splitViewState = $state({ enabled: false });

export class TabOperationInProgressError extends Error {
  constructor(message = 'Tab operation already in progress. Please wait.') {
    super(message);
    this.name = 'TabOperationInProgressError';
  }
}

// The tab operations of the native side, under the names the pages use; each resolves
// with the command's reply or rejects with its error.
export {
  openTab,
  closeTab,
  closeAllTabs,
  reorderTabs,
  detachTab,
  attachTab,
  getCurrentUrl,
  getWindowLayout,
  moveTabToPane,
  changeWebviewThemes
} from '$lib/bridge/commands';

let tabListenersRegistered = false;
const splitViewLabels = new Set<string>();

// Registers the tab-event listeners once per page context, and the split-view listeners
// once per window label.
export async function initTabListeners(windowLabel: string): Promise<void> {
  if (splitViewLabels.has(windowLabel)) return;
  const entries: EventEntry[] = [];
  if (!tabListenersRegistered) {
    // Marked first, so that a second call while these register does not repeat them.
    tabListenersRegistered = true;
    for (const name of TAB_EVENTS) {
      entries.push({
        event: name,
        // Each listener hears its own event only: the payload is that event's.
        handler: (payload: unknown) => {
          tabStore.tabs = reduceTabEvent(tabStore.tabs, ...([name, payload] as TabEventArgs));
        }
      } as EventEntry);
    }
  }
  for (const [name, enabled] of [
    ['split-view-enabled', true],
    ['split-view-disabled', false]
  ] as const) {
    entries.push({
      event: name,
      handler: (payload: { window_id: string } | null) => {
        if (payload?.window_id === windowLabel) splitViewState.enabled = enabled;
      }
    });
  }
  // One registration call for all of them: the home page waits for these before it reads
  // its tabs.
  await onEvents(entries);
  splitViewLabels.add(windowLabel);
}

let busy = false;

// Runs one new-tab operation at a time; a second one is refused, not queued.
export async function runExclusive<T>(operation: () => Promise<T>): Promise<T> {
  if (busy) throw new TabOperationInProgressError();
  busy = true;
  try {
    return await operation();
  } finally {
    busy = false;
  }
}

function newTab(windowId: string, url: string, title: string | undefined, right: boolean): TabConfig {
  return {
    id: `tab_${Date.now()}`,
    title: title ?? translate('components.tabbar.newtab'),
    url,
    current_url: url,
    active: true,
    window_id: windowId,
    is_right_pane: right
  };
}

// The tab enters the store only through the "tab-opened" event that follows.
export function addTab(windowId: string, url: string, title?: string): Promise<TabConfig> {
  return runExclusive(async () => {
    const tab = newTab(windowId, url, title, false);
    await commands.openTab(windowId, tab);
    return tab;
  });
}

export function addTabRight(windowId: string, url: string, title?: string): Promise<TabConfig> {
  return runExclusive(async () => {
    const tab = newTab(windowId, url, title, true);
    await commands.openTab(windowId, tab);
    return tab;
  });
}

// Opens a tab at `url`, or at the settings' start address when none is given.
export async function addNewTabHelper(windowId: string, url?: string | null, rightPane = false): Promise<void> {
  let address = url || null;
  if (!address) {
    try {
      const config = await getOrInitializeAppConfig();
      address = config.lastOpenedUrl || config.environmentUrl || null;
    } catch (error) {
      void log.error(`[addNewTabHelper] Failed to resolve environment URL: ${errorText(error)}`);
      return;
    }
    if (!address) {
      void log.error('[addNewTabHelper] No URL available (both lastOpenedUrl and environmentUrl are null)');
      return;
    }
  }
  const title = translate('components.tabbar.newtab');
  if (rightPane) await addTabRight(windowId, address, title);
  else await addTab(windowId, address, title);
}

// Activates a tab in the mirror at once, then tells the native side; a refusal there is
// logged and not rolled back.
export async function setActiveTab(tabId: string, isRightPaneFlag = false): Promise<void> {
  const tab = tabStore.tabs.find((t) => t.id === tabId);
  if (!tab) return;
  const windowId = tab.window_id;
  for (const t of tabStore.tabs) {
    if (t.window_id === windowId && isRightPane(t) === isRightPaneFlag) t.active = t.id === tabId;
  }
  try {
    await commands.setFocusedWebview(tabId);
  } catch (error) {
    void log.error(`Failed to set focused webview in backend: ${errorText(error)}`);
  }
  try {
    await commands.setActiveTab(windowId, tabId);
  } catch (error) {
    void log.error(`Failed to set active tab in backend: ${errorText(error)}`);
  }
}
