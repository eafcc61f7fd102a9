// What the simple title bar does besides its window buttons: sharing the address of a
// detached window's tab, and handing that tab to a drag back into another window.

import { errorText, log, writeClipboardText } from '$lib/bridge';
import { getCurrentUrl, tabStore } from '$lib/stores/tabs.svelte';
import type { TabConfig } from '$lib/types';

export const WARNING_DURATION_MS = 5000;
export const TAB_DRAG_TYPE = 'application/x-velk-tab';
export const TAB_CONFIG_DRAG_TYPE = 'application/x-velk-tab-config';

export function isDetachedLabel(label: string): boolean {
  return label.startsWith('detached_');
}

export async function shareWindowTab(windowLabel: string): Promise<void> {
  // A detached window holds exactly one tab.
  await shareTab(windowLabel, tabStore.tabs.find((t) => t.window_id === windowLabel));
}

// Offers the current address of `tab` (of the window `windowLabel`) to the system's share
// sheet, or copies it where the page has none.
export async function shareTab(windowLabel: string, tab: TabConfig | undefined): Promise<void> {
  if (!tab) {
    void log.error('No active tab found to share');
    return;
  }
  try {
    const url = await getCurrentUrl(windowLabel, tab.id);
    if (!url) {
      void log.error('Could not get current URL from active tab');
      return;
    }
    if (typeof navigator.share !== 'function') {
      void log.error('Web Share API is not supported in this browser');
      await copyText(url);
      return;
    }
    await navigator.share({ title: tab.title || 'Share', url });
  } catch (error) {
    if (error instanceof Error && error.name === 'AbortError') return;
    void log.error(`Failed to share: ${errorText(error)}`);
  }
}

// The engine may offer no clipboard to the shell's page, or refuse a write that comes after
// an await and so outside the click that asked for it; the native side's clipboard then
// takes the text.
async function copyText(text: string): Promise<void> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard in this page');
    await navigator.clipboard.writeText(text);
  } catch {
    await writeClipboardText(text);
  }
}

export function startTabDrag(event: DragEvent, windowLabel: string): void {
  event.stopPropagation();
  const tab = tabStore.tabs.find((t) => t.window_id === windowLabel && t.active);
  if (!tab) {
    console.error('No active tab found for drag');
    event.preventDefault();
    return;
  }
  if (!event.dataTransfer) {
    event.preventDefault();
    return;
  }
  event.dataTransfer.effectAllowed = 'move';
  event.dataTransfer.setData(TAB_DRAG_TYPE, tab.id);
  event.dataTransfer.setData(TAB_CONFIG_DRAG_TYPE, JSON.stringify({ tab, sourceWindowId: windowLabel }));
  event.dataTransfer.setData('text/plain', '');
}

