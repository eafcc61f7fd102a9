// Test support: an in-memory stand-in for the native page bridge `window.__VELK__`,
// following the same contract (events travel through "plugin:event|..." commands and
// page callbacks registered with transformCallback). Tests answer commands with
// `handle`, deliver native events with `fire`, and read what the page sent in `calls`.

import type { EventHandler, ListenEntry, ListenOptions, ListenTarget, NativeEvent, UnlistenFn, VelkBridge } from './core';

export type CommandHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface Listener {
  event: string;
  eventId: number;
  target: ListenTarget;
  callbackId: number;
}

export interface FakeBridgeOptions {
  windowLabel?: string;
  webviewLabel?: string;
}

function targetOf(options: ListenOptions | undefined): ListenTarget {
  return options?.target ? { kind: 'Webview', label: options.target } : { kind: 'Any' };
}

export class FakeBridge {
  readonly calls: RecordedCall[] = [];
  readonly emitted: { event: string; payload: unknown; target?: string }[] = [];
  readonly windowLabel: string;
  readonly webviewLabel: string;

  #handlers = new Map<string, CommandHandler>();
  #callbacks = new Map<number, { fn: (value: unknown) => void; once: boolean }>();
  #listeners: Listener[] = [];
  #nextId = 1;

  readonly api: VelkBridge;

  constructor(options: FakeBridgeOptions = {}) {
    this.windowLabel = options.windowLabel ?? 'main';
    this.webviewLabel = options.webviewLabel ?? this.windowLabel;
    this.api = this.#makeApi();
  }

  // Answers `cmd` with the handler's value; a thrown error or rejected promise becomes
  // the command's rejection (strings are passed through as the native side does).
  handle(cmd: string, handler: CommandHandler): this {
    this.#handlers.set(cmd, handler);
    return this;
  }

  // Makes `cmd` reject with the given text.
  fail(cmd: string, text: string): this {
    return this.handle(cmd, () => Promise.reject(text));
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  listenerCount(event: string): number {
    return this.#listeners.filter((l) => l.event === event).length;
  }

  // Delivers a native event to every listener of it, or with `target` only to the
  // listeners of that web view and those that listen for any target.
  fire(event: string, payload?: unknown, target?: string): void {
    for (const listener of [...this.#listeners]) {
      if (listener.event !== event) continue;
      if (target !== undefined && listener.target.kind === 'Webview' && listener.target.label !== target) continue;
      const callback = this.#callbacks.get(listener.callbackId);
      if (!callback) continue;
      if (callback.once) this.#callbacks.delete(listener.callbackId);
      const delivered: NativeEvent = { event, id: listener.eventId, payload };
      callback.fn(delivered);
    }
  }

  // Delivers `message` to the page callback `id`, as the native side does for a message
  // channel that the page passed as a command argument.
  sendToChannel(id: number, message: unknown): void {
    const callback = this.#callbacks.get(id);
    if (!callback) throw new Error(`no page callback ${id}`);
    if (callback.once) this.#callbacks.delete(id);
    callback.fn({ event: 'channel', id, payload: message });
  }

  install(): this {
    (window as { __VELK__?: VelkBridge }).__VELK__ = this.api;
    return this;
  }

  uninstall(): void {
    delete (window as { __VELK__?: VelkBridge }).__VELK__;
  }

  #makeApi(): VelkBridge {
    return Object.freeze({
      invoke: (cmd: string, args: unknown = {}) => this.#invoke(cmd, args as Record<string, unknown>),
      transformCallback: (fn: (value: unknown) => void, once = false) => {
        const id = this.#nextId++;
        this.#callbacks.set(id, { fn, once });
        return id;
      },
      listen: <T>(event: string, handler: EventHandler<T>, options?: ListenOptions) =>
        this.#listen(event, handler as EventHandler, options, false),
      listenAll: (entries: readonly ListenEntry[]) => this.#listenAll(entries),
      once: <T>(event: string, handler: EventHandler<T>, options?: ListenOptions) =>
        this.#listen(event, handler as EventHandler, options, true),
      emit: async (event: string, payload?: unknown) => {
        await this.api.invoke('plugin:event|emit', { event, payload });
      },
      emitTo: async (target: string, event: string, payload?: unknown) => {
        await this.api.invoke('plugin:event|emit_to', { target, event, payload });
      },
      metadata: Object.freeze({ windowLabel: this.windowLabel, webviewLabel: this.webviewLabel })
    });
  }

  async #listen(
    event: string,
    handler: EventHandler,
    options: ListenOptions | undefined,
    once: boolean
  ): Promise<UnlistenFn> {
    const target = targetOf(options);
    const callbackId = this.api.transformCallback((value) => handler(value as NativeEvent), once);
    const eventId = (await this.api.invoke('plugin:event|listen', { event, target, handler: callbackId })) as number;
    return async () => {
      await this.api.invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  async #listenAll(entries: readonly ListenEntry[]): Promise<UnlistenFn[]> {
    const listeners = entries.map(({ event, handler, options }) => ({
      event,
      target: targetOf(options),
      handler: this.api.transformCallback((value) => handler(value as NativeEvent))
    }));
    const eventIds = (await this.api.invoke('plugin:event|listen', { listeners })) as number[];
    return listeners.map(({ event }, i) => async () => {
      await this.api.invoke('plugin:event|unlisten', { event, eventId: eventIds[i] });
    });
  }

  #addListener(args: Record<string, unknown>): number {
    const eventId = this.#nextId++;
    this.#listeners.push({
      event: args.event as string,
      eventId,
      target: args.target as ListenTarget,
      callbackId: args.handler as number
    });
    return eventId;
  }

  async #invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    // Let the caller's code run up to its await first, as a real round trip would.
    await Promise.resolve();
    switch (cmd) {
      case 'plugin:event|listen':
        if (Array.isArray(args.listeners)) {
          return (args.listeners as Record<string, unknown>[]).map((listener) => this.#addListener(listener));
        }
        return this.#addListener(args);
      case 'plugin:event|unlisten':
        this.#listeners = this.#listeners.filter((l) => l.eventId !== args.eventId);
        return null;
      case 'plugin:event|emit':
        this.emitted.push({ event: args.event as string, payload: args.payload });
        this.fire(args.event as string, args.payload);
        return null;
      case 'plugin:event|emit_to':
        this.emitted.push({ event: args.event as string, payload: args.payload, target: args.target as string });
        this.fire(args.event as string, args.payload, args.target as string);
        return null;
    }
    const handler = this.#handlers.get(cmd);
    if (!handler) throw `Unknown command: ${cmd}`;
    return handler(args);
  }
}

// Installs a fresh fake as `window.__VELK__`.
export function installFakeBridge(options?: FakeBridgeOptions): FakeBridge {
  return new FakeBridge(options).install();
}

// Runs queued promise callbacks until the page code has settled.
export async function flushPromises(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
