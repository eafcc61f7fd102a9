// How the tab events of the native side change the page's mirror of all tabs. Pure:
// each event yields a new list (or the same one when nothing changes).

import type { EventPayloads } from '$lib/bridge/events';
import type { TabConfig } from '$lib/types';

export const TAB_EVENTS = [
  'tab-opened',
  'tab-window-changed',
  'tab-url-updated',
  'tab-title-updated',
  'tab-closed',
  'tabs-reordered',
  'tab-detached',
  'tab-activated',
  'tab-attached',
  'tabs-updated',
  'tab-moved-to-pane'
] as const;

export type TabEventName = (typeof TAB_EVENTS)[number];

export function isRightPane(tab: Pick<TabConfig, 'is_right_pane'>): boolean {
  return tab.is_right_pane === true;
}

function samePane(tab: TabConfig, windowId: string, right: boolean): boolean {
  return tab.window_id === windowId && isRightPane(tab) === right;
}

function updateTab(tabs: TabConfig[], tabId: unknown, change: Partial<TabConfig>): TabConfig[] {
  const index = tabs.findIndex((tab) => tab.id === tabId);
  if (index < 0) return tabs;
  const next = [...tabs];
  next[index] = { ...next[index], ...change };
  return next;
}

function removeFirst(tabs: TabConfig[], tabId: unknown): TabConfig[] {
  const index = tabs.findIndex((tab) => tab.id === tabId);
  return index < 0 ? tabs : tabs.filter((_, i) => i !== index);
}

function replaceWhere(tabs: TabConfig[], drop: (tab: TabConfig) => boolean, list: TabConfig[]): TabConfig[] {
  return [...tabs.filter((tab) => !drop(tab)), ...list];
}

// A tab event with its payload as the native side declares it.
export type TabEventArgs = { [E in TabEventName]: [event: E, payload: EventPayloads[E]] }[TabEventName];

export function reduceTabEvent(tabs: TabConfig[], ...[event, payload]: TabEventArgs): TabConfig[] {
  switch (event) {
    case 'tab-opened': {
      const tab: TabConfig = { ...payload };
      const right = isRightPane(tab);
      // A tab moved between windows is announced again under its id: it replaces its entry.
      const others = tabs
        .filter((t) => t.id !== tab.id)
        .map((t) => (samePane(t, tab.window_id, right) && t.active ? { ...t, active: false } : t));
      return [...others, tab];
    }
    case 'tab-window-changed':
      return updateTab(tabs, payload.tabId, { window_id: payload.newWindowId });
    case 'tab-url-updated':
      return updateTab(tabs, payload.tabId, { current_url: payload.currentUrl });
    case 'tab-title-updated':
      return updateTab(tabs, payload.tab_id, { title: payload.title });
    case 'tab-closed':
      return removeFirst(tabs, payload);
    case 'tabs-reordered': {
      if (!Array.isArray(payload) || payload.length === 0) return tabs;
      const { window_id: windowId } = payload[0];
      const right = isRightPane(payload[0]);
      return replaceWhere(tabs, (t) => samePane(t, windowId, right), payload.map((t) => ({ ...t })));
    }
    case 'tab-detached':
      return removeFirst(tabs, payload.tabId);
    case 'tab-activated': {
      const tab = tabs.find((t) => t.id === payload.tabId);
      if (!tab) return tabs;
      const right = isRightPane(tab);
      return tabs.map((t) => (samePane(t, tab.window_id, right) ? { ...t, active: t.id === payload.tabId } : t));
    }
    case 'tab-attached':
      return tabs;
    case 'tabs-updated': {
      if (!Array.isArray(payload) || payload.length === 0) return tabs;
      const windowId = payload[0].window_id;
      return replaceWhere(tabs, (t) => t.window_id === windowId, payload.map((t) => ({ ...t })));
    }
    case 'tab-moved-to-pane': {
      const index = tabs.findIndex((t) => t.id === payload.tab_id);
      if (index < 0) return tabs;
      const moved = { ...tabs[index], ...payload.tab };
      const right = payload.is_right_pane === true;
      return tabs.map((t, i) => {
        if (i === index) return moved;
        if (moved.active && samePane(t, payload.window_id, right)) return { ...t, active: false };
        return t;
      });
    }
  }
}

// The tabs of `windowLabel` become `listed` (a window's layout), in its order; tabs of
// other windows keep their place, and a listed tab is never also left under another window.
export function mergeWindowTabs(tabs: TabConfig[], windowLabel: string, listed: TabConfig[]): TabConfig[] {
  const ids = new Set(listed.map((tab) => tab.id));
  const others = tabs.filter((tab) => tab.window_id !== windowLabel && !ids.has(tab.id));
  return [...others, ...listed.map((tab) => ({ ...tab, window_id: windowLabel }))];
}
