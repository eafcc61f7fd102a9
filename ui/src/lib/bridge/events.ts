// The events that pages and stores follow or send, by name with their payloads. Pages
// listen and emit only through these, so an event name is written once and its payload
// has one type.

import { emit, listen, listenAll } from './event';
import type { NativeEvent, UnlistenFn } from './core';
import type { LoginRedirectState, TabConfig } from '$lib/types';

export interface ShortcutPayload {
  action: string;
  window_id?: string | null;
  tab_side?: string | null;
}

export interface ZoomLevelChanged {
  zoomLevel: number;
  sourceWindow: string;
}

export interface WebviewFileDrop {
  tabId: string;
  windowId: string;
  paths: string[];
  position: { x: number; y: number };
}

export interface SplitViewChanged {
  window_id: string;
  split_view: boolean;
  reason?: 'left_empty' | 'right_empty' | 'all_tabs_closed';
}

export interface EventPayloads {
  // tabs and panes
  'tab-opened': TabConfig;
  'tab-closed': string;
  'tab-activated': { tabId: string };
  'tab-title-updated': { window_id: string; tab_id: string; title: string };
  'tab-window-changed': { tabId: string; newWindowId: string };
  'tab-detached': { tabId: string; newWindowId: string };
  'tab-attached': unknown;
  'tabs-reordered': TabConfig[];
  'tabs-updated': TabConfig[];
  'tab-moved-to-pane': { tab_id: string; window_id: string; is_right_pane: boolean; tab: TabConfig };
  'tab-url-updated': { tabId: string; currentUrl: string };
  'split-view-enabled': SplitViewChanged;
  'split-view-disabled': SplitViewChanged;
  'keyboard-shortcut': ShortcutPayload;
  // hosted pages and the sign-in
  'deep-link://new-url': string[];
  'login-external-redirect': { modifiedUrl: string; state: LoginRedirectState };
  'tab-external-redirect': { tabId: string; modifiedUrl: string; state: LoginRedirectState };
  'login-apps-page-reached': string;
  'login-app-ready': string;
  'kanto-apps-received': string | null;
  'environment-selected': string;
  'open-external-url': string;
  'open-new-tab': string;
  'download_started': { id: string; filename: string };
  'download_completed': { id: string; filename: string; downloaded: number; total: number; status: 'completed' };
  'download-failed': { url: string; error: string };
  'close-share-dialog': unknown;
  'webview-file-drop': WebviewFileDrop;
  // between the interface's own windows
  'zoom-level-changed': ZoomLevelChanged;
  'refresh-webviews': null;
  'show-restricted-tab-warning': { tabId: string };
  'navigate-to-login': null;
  'navigate-to-welcome': null;
  // sent by nothing in the program; a sender may use them
  'start-update-download': unknown;
  'environment-url-changed': { url: string };
}

export type EventName = keyof EventPayloads;

export interface OnEventOptions {
  // Only the events delivered to this window's web view (and those sent to everyone).
  window?: string;
}

// Follows an event; resolves once the listener is registered, with its removal.
export function onEvent<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E], event: NativeEvent<EventPayloads[E]>) => void,
  options: OnEventOptions = {}
): Promise<UnlistenFn> {
  return listen<EventPayloads[E]>(event, (e) => handler(e.payload, e), options.window ? { target: options.window } : {});
}

// One listener of onEvents: an event and its handler.
export type EventEntry = {
  [E in EventName]: { event: E; handler: (payload: EventPayloads[E], event: NativeEvent<EventPayloads[E]>) => void };
}[EventName];

// Follows several events with one registration call; resolves once all are registered,
// with their removals in the order given. Either all are registered or none.
export function onEvents(entries: readonly EventEntry[], options: OnEventOptions = {}): Promise<UnlistenFn[]> {
  const listenOptions = options.window ? { target: options.window } : {};
  return listenAll(
    entries.map(({ event, handler }) => ({
      event,
      handler: (e: NativeEvent) => (handler as (payload: unknown, event: NativeEvent) => void)(e.payload, e),
      options: listenOptions
    }))
  );
}

// Sends an event to every listener of every window.
export function emitEvent<E extends EventName>(
  event: E,
  ...payload: EventPayloads[E] extends null ? [] : [EventPayloads[E]]
): Promise<void> {
  return emit(event, payload[0]);
}
