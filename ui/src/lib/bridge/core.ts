// The page bridge that the native side installs as `window.__VELK__` at document start.
// Every call to the native side goes through this module, so that pages and stores can
// be tested against a fake bridge and degrade to console output when it is missing.

export type ListenTarget = { kind: 'Any' } | { kind: 'Webview'; label: string };

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  // Label of the web view whose listeners should receive the event.
  target?: string;
}

// One of several listeners registered together.
export interface ListenEntry<T = unknown> {
  event: string;
  handler: EventHandler<T>;
  options?: ListenOptions;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface VelkBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  listen<T>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<UnlistenFn>;
  // Registers every entry in one round trip; resolves with their removals, in order.
  listenAll(entries: readonly ListenEntry[]): Promise<UnlistenFn[]>;
  once<T>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
  readonly metadata: { readonly windowLabel: string; readonly webviewLabel: string };
}

declare global {
  interface Window {
    __VELK__?: VelkBridge;
  }
}

// Thrown (as a rejection) when a page runs outside the desktop shell, for instance in
// a plain browser while the interface is being developed.
export class BridgeUnavailableError extends Error {
  constructor(cmd: string) {
    super(`Native bridge unavailable (${cmd})`);
    this.name = 'BridgeUnavailableError';
  }
}

export function nativeBridge(): VelkBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELK__;
}

// True inside a window of the desktop shell.
export function isDesktopShell(): boolean {
  return nativeBridge() !== undefined;
}

function requireBridge(what: string): VelkBridge {
  const bridge = nativeBridge();
  if (!bridge) throw new BridgeUnavailableError(what);
  return bridge;
}

// Invokes a native command. The promise rejects with the native side's error text.
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return (await requireBridge(cmd).invoke(cmd, args)) as T;
}

// The labels of the window and web view this page runs in; empty outside the shell.
export function currentLabels(): { windowLabel: string; webviewLabel: string } {
  const meta = nativeBridge()?.metadata;
  return { windowLabel: meta?.windowLabel ?? '', webviewLabel: meta?.webviewLabel ?? '' };
}

// Turns any rejection value into one line of text for log records and banners.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
