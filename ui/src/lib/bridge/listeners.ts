// The listeners one part of a page follows, removed together when that part goes. A
// registration that completes after the removal is undone at once, so a listener never
// outlives its part however late the native side answers.

import type { UnlistenFn } from './core';

export class Listeners {
  #removals: UnlistenFn[] = [];
  #stopped = false;

  get stopped(): boolean {
    return this.#stopped;
  }

  // Keeps a removal (or several) for stop().
  keep(removal: UnlistenFn | UnlistenFn[]): void {
    for (const unlisten of Array.isArray(removal) ? removal : [removal]) {
      if (this.#stopped) void unlisten().catch(() => undefined);
      else this.#removals.push(unlisten);
    }
  }

  // Keeps the removal of a registration under way; `fail` hears a refused registration.
  follow(registration: Promise<UnlistenFn | UnlistenFn[]>, fail: (error: unknown) => void): void {
    registration.then((removal) => this.keep(removal), fail);
  }

  stop(): void {
    this.#stopped = true;
    for (const unlisten of this.#removals.splice(0)) void unlisten().catch(() => undefined);
  }
}
