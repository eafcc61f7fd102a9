// Events between the native side and the pages of all windows.

import { nativeBridge, BridgeUnavailableError } from './core';
import type { EventHandler, ListenEntry, ListenOptions, UnlistenFn } from './core';

export type { NativeEvent, EventHandler, UnlistenFn, ListenOptions, ListenEntry } from './core';

function bridgeFor(what: string) {
  const bridge = nativeBridge();
  if (!bridge) throw new BridgeUnavailableError(what);
  return bridge;
}

// Listens for an event; resolves once the native side has registered the listener, with
// the function that removes it again.
export async function listen<T>(
  event: string,
  handler: EventHandler<T>,
  options?: ListenOptions
): Promise<UnlistenFn> {
  return bridgeFor(`listen ${event}`).listen<T>(event, handler, options);
}

// Listens for several events with one round trip; resolves once all are registered, with
// their removals in the order given. Either all are registered or none.
export async function listenAll(entries: readonly ListenEntry[]): Promise<UnlistenFn[]> {
  if (entries.length === 0) return [];
  return bridgeFor(`listen ${entries.map((e) => e.event).join(', ')}`).listenAll(entries);
}

export async function once<T>(
  event: string,
  handler: EventHandler<T>,
  options?: ListenOptions
): Promise<UnlistenFn> {
  return bridgeFor(`once ${event}`).once<T>(event, handler, options);
}

// Removes a listener. A listener that is already gone is not an error.
export async function unlisten(unlistenFn: UnlistenFn | undefined | null): Promise<void> {
  if (!unlistenFn) return;
  await unlistenFn();
}

// Sends an event to every listener of the application.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridgeFor(`emit ${event}`).emit(event, payload);
}

// Sends an event to the listeners of one window or web view, named by its label.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await bridgeFor(`emitTo ${event}`).emitTo(target, event, payload);
}
