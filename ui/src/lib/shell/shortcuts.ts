// Keyboard handling shared by every window: browser shortcuts that the shell swallows,
// and the actions of the native "keyboard-shortcut" event.

import { errorText, log } from '$lib/bridge';
import type { ShortcutPayload } from '$lib/bridge';
import { addNewTabHelper, closeTab, setActiveTab, tabStore } from '$lib/stores/tabs.svelte';
import { setZoomLevel, zoomState } from '$lib/stores/zoom.svelte';
import { isRightPane } from '$lib/stores/tabEvents';
import type { TabConfig } from '$lib/types';

export interface BlockedShortcut {
  key: string;
  shift: boolean;
}

// Browser functions (print, save, view source, history, developer tools, downloads, new
// window, bookmarks, clearing data) that must not act on the shell's pages. Every row
// needs Ctrl or Meta; Alt is not looked at.
export const BLOCKED_SHORTCUTS: readonly BlockedShortcut[] = [
  { key: 'p', shift: false },
  { key: 's', shift: false },
  { key: 'u', shift: false },
  { key: 'h', shift: false },
  { key: 'i', shift: true },
  { key: 'j', shift: true },
  { key: 'c', shift: true },
  { key: 'n', shift: true },
  { key: 'b', shift: true },
  { key: 'Delete', shift: true }
];

type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

export function isBlockedShortcut(press: KeyPress): boolean {
  if (!press.ctrlKey && !press.metaKey) return false;
  const key = press.key.toLowerCase();
  return BLOCKED_SHORTCUTS.some((row) => row.shift === press.shiftKey && row.key.toLowerCase() === key);
}

// Swallows blocked shortcuts before the page or the web view sees them. Returns the removal.
export function installShortcutBlocker(doc: Document = document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isBlockedShortcut(event)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  doc.addEventListener('keydown', onKeyDown, true);
  return () => doc.removeEventListener('keydown', onKeyDown, true);
}

export interface ShortcutContext {
  windowLabel: string;
  isDetached: boolean;
  // The address new tabs open at: the settings' lastOpenedUrl, else environmentUrl.
  startUrl: string | null;
}

const ZOOM_STEP = 0.1;

function paneOf(windowLabel: string, right: boolean): TabConfig[] {
  return tabStore.tabs.filter((tab) => tab.window_id === windowLabel && isRightPane(tab) === right);
}

async function activateNeighbour(ctx: ShortcutContext, right: boolean, step: 1 | -1): Promise<void> {
  const pane = paneOf(ctx.windowLabel, right);
  const index = pane.findIndex((tab) => tab.active);
  if (index < 0 || pane.length < 2) return;
  const next = pane[(index + step + pane.length) % pane.length];
  await setActiveTab(next.id, right);
}

async function runAction(action: string, right: boolean, ctx: ShortcutContext): Promise<void> {
  switch (action) {
    case 'zoom-in':
      return setZoomLevel(zoomState.level + ZOOM_STEP);
    case 'zoom-out':
      return setZoomLevel(zoomState.level - ZOOM_STEP);
    case 'zoom-reset':
      return setZoomLevel(1);
    case 'new-tab':
      if (ctx.isDetached) return;
      return addNewTabHelper(ctx.windowLabel, ctx.startUrl, right);
    case 'close-tab': {
      const tab = paneOf(ctx.windowLabel, right).find((t) => t.active);
      if (!tab) return;
      try {
        await closeTab(ctx.windowLabel, tab.id);
      } catch (error) {
        void log.error(`Failed to close tab: ${errorText(error)}`);
      }
      return;
    }
    case 'next-tab':
      if (ctx.isDetached) return;
      return activateNeighbour(ctx, right, 1);
    case 'prev-tab':
      if (ctx.isDetached) return;
      return activateNeighbour(ctx, right, -1);
  }
}

// Carries out one "keyboard-shortcut" event when it names this window.
export async function handleKeyboardShortcut(payload: ShortcutPayload, ctx: ShortcutContext): Promise<void> {
  if (!payload?.window_id || payload.window_id !== ctx.windowLabel) return;
  const right = payload.tab_side === 'RIGHT';
  try {
    await runAction(payload.action, right, ctx);
  } catch (error) {
    void log.error(`Failed to handle keyboard shortcut '${payload.action}': ${errorText(error)}`);
  }
}
