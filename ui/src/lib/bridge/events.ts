// The events that pages and stores follow or send, by name with their payloads. Pages
// listen and emit only through these, so an event name is written once and its payload
// has one type.

import { emit, listen, listenAll } from './event';
import type { NativeEvent, UnlistenFn } from './core';
import type { NativeEventPayloads } from '$native/native';

// What the native side sends is declared by the native build, from each event's own
// declaration: a listener that expects another name, key or type fails the type check.
// What a shortcut handler takes: the native payload, or one that names no window or side.
export interface ShortcutPayload {
  action: string;
  window_id?: string | null;
  tab_side?: string | null;
}
export type WebviewFileDrop = NativeEventPayloads['webview-file-drop'];

export interface ZoomLevelChanged {
  zoomLevel: number;
  sourceWindow: string;
}

// The events that the interface's own windows send each other, and those a sender outside
// the program may use.
interface InterfaceEventPayloads {
  'zoom-level-changed': ZoomLevelChanged;
  'refresh-webviews': null;
  'show-restricted-tab-warning': { tabId: string };
  'navigate-to-login': null;
  'navigate-to-welcome': null;
  // sent by nothing in the program; a sender may use them
  'start-update-download': unknown;
  'environment-url-changed': { url: string };
}

export interface EventPayloads extends NativeEventPayloads, InterfaceEventPayloads {}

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
