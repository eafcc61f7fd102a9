// A tab dropped onto a tab bar from another window (attach). The dragged text only names
// the tab: any page can start a drag with that data type, so the source must be a
// detached window, and the tab record comes from the tab store or the window's layout.

import { commands, emitEvent, errorText, log } from '$lib/bridge';
import { TAB_CONFIG_DRAG_TYPE, isDetachedLabel } from '$lib/shell/titlebar';
import { tabStore } from '$lib/stores/tabs.svelte';
import type { TabConfig } from '$lib/types';
import { isRestrictedUrl, notifyMoveRefused } from './restricted';
import type { TabSpan } from './tabDrag.svelte';

export interface DropTarget {
  windowLabel: string;
  rightPane: boolean;
  // Index in the bar's tab list where the tab lands.
  position: number;
}

// The drop position under `px` (relative to the bar's wrapper): before the first tab whose
// middle lies right of the point, else after the last tab.
export function dropPosition(px: number, spans: TabSpan[]): number {
  const index = spans.findIndex((span) => span.left + span.width / 2 > px);
  return index < 0 ? spans.length : index;
}

// For drag enter as for drag over: the engine answers the desktop's drag at a point where
// the pointer enters another element from the enter event alone, so a bar that accepted
// only drag over would refuse a drop let go right there.
export function acceptTabDrag(event: DragEvent): void {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
}

interface DroppedTab {
  sourceWindowId: string;
  tabId: string;
}

function readDrop(raw: string): DroppedTab {
  const parsed: unknown = JSON.parse(raw);
  const data = (parsed ?? {}) as { sourceWindowId?: unknown; tab?: { id?: unknown } };
  if (typeof data.sourceWindowId !== 'string' || typeof data.tab?.id !== 'string') {
    throw new Error('dropped data names no tab and source window');
  }
  return { sourceWindowId: data.sourceWindowId, tabId: data.tab.id };
}

async function sourceTab(sourceWindowId: string, tabId: string): Promise<TabConfig> {
  const held = (tab: TabConfig) => tab.id === tabId && tab.window_id === sourceWindowId;
  const known = tabStore.tabs.find(held);
  if (known) return { ...known };
  // This page may have missed the tab's arrival; the window manager knows its windows.
  const layout = await commands.getWindowLayout(sourceWindowId);
  const listed = [...(layout.tabs ?? []), ...(layout.right_tabs ?? [])].find((tab) => tab.id === tabId);
  if (!listed) throw new Error(`Tab ${tabId} is not in window ${sourceWindowId}`);
  return { ...listed, window_id: sourceWindowId };
}

// Handles the value of the tab-config drag type dropped onto a bar.
export async function dropTab(raw: string, target: DropTarget): Promise<void> {
  if (!raw) return;
  try {
    const { sourceWindowId, tabId } = readDrop(raw);
    if (sourceWindowId === target.windowLabel) return;
    if (!isDetachedLabel(sourceWindowId)) throw new Error(`Drop source is not a detached window: ${sourceWindowId}`);
    const tab = await sourceTab(sourceWindowId, tabId);
    const address = await commands.getCurrentUrl(sourceWindowId, tab.id);
    if (isRestrictedUrl(address)) {
      void log.info('[TabContainer] Preventing attachment - showing notification and warning');
      await notifyMoveRefused();
      await emitEvent('show-restricted-tab-warning', { tabId: tab.id });
      return;
    }
    await commands.attachTab(sourceWindowId, target.windowLabel, { ...tab, is_right_pane: target.rightPane }, target.position);
  } catch (error) {
    void log.error(`[TabContainer] Failed to handle tabbar drop: ${errorText(error)}`);
  }
}

export function droppedTabConfig(event: DragEvent): string {
  return event.dataTransfer?.getData(TAB_CONFIG_DRAG_TYPE) ?? '';
}
