// How the tab events of the native side change the page's mirror of all tabs. Pure:
// each event yields a new list (or the same one when nothing changes).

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

type Payload = Record<string, unknown>;

export function reduceTabEvent(tabs: TabConfig[], event: TabEventName, payload: unknown): TabConfig[] {
  const p = (payload ?? {}) as Payload;
  switch (event) {
    case 'tab-opened': {
      const tab = payload as TabConfig;
      const right = isRightPane(tab);
      // A tab moved between windows is announced again under its id: it replaces its entry.
      const others = tabs
        .filter((t) => t.id !== tab.id)
        .map((t) => (samePane(t, tab.window_id, right) && t.active ? { ...t, active: false } : t));
      return [...others, { ...tab }];
    }
    case 'tab-window-changed':
      return updateTab(tabs, p.tabId, { window_id: p.newWindowId as string });
    case 'tab-url-updated':
      return updateTab(tabs, p.tabId, { current_url: p.currentUrl as string });
    case 'tab-title-updated':
      return updateTab(tabs, p.tab_id, { title: p.title as string });
    case 'tab-closed':
      return removeFirst(tabs, payload);
    case 'tabs-reordered': {
      const list = payload as TabConfig[];
      if (!Array.isArray(list) || list.length === 0) return tabs;
      const { window_id: windowId } = list[0];
      const right = isRightPane(list[0]);
      return replaceWhere(tabs, (t) => samePane(t, windowId, right), list.map((t) => ({ ...t })));
    }
    case 'tab-detached':
      return removeFirst(tabs, p.tabId);
    case 'tab-activated': {
      const tab = tabs.find((t) => t.id === p.tabId);
      if (!tab) return tabs;
      const right = isRightPane(tab);
      return tabs.map((t) => (samePane(t, tab.window_id, right) ? { ...t, active: t.id === p.tabId } : t));
    }
    case 'tab-attached':
      return tabs;
    case 'tabs-updated': {
      const list = payload as TabConfig[];
      if (!Array.isArray(list) || list.length === 0) return tabs;
      const windowId = list[0].window_id;
      return replaceWhere(tabs, (t) => t.window_id === windowId, list.map((t) => ({ ...t })));
    }
    case 'tab-moved-to-pane': {
      const index = tabs.findIndex((t) => t.id === p.tab_id);
      if (index < 0) return tabs;
      const moved = { ...tabs[index], ...(p.tab as TabConfig) };
      const right = p.is_right_pane === true;
      return tabs.map((t, i) => {
        if (i === index) return moved;
        if (moved.active && samePane(t, p.window_id as string, right)) return { ...t, active: false };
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
