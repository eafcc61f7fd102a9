// What every title bar does with its own window: the maximised state, read at start and
// after each resize, and the operations of the three window buttons.

import { Listeners, errorText, getCurrentWindow } from '$lib/bridge';

export interface WindowControlsOptions {
  // Read the maximised state again this long after a toggle too, not only after the
  // resize that follows it.
  settleMs?: number;
}

export class WindowControls {
  maximized = $state(false);
  readonly label: string;
  #window = getCurrentWindow();
  #settleMs: number | undefined;
  #listeners = new Listeners();

  constructor(options: WindowControlsOptions = {}) {
    this.label = this.#window.label;
    this.#settleMs = options.settleMs;
  }

  // Follows the window's resizes until stop(); `onResized` runs after each.
  start(onResized?: () => void): void {
    void this.readMaximized();
    this.#listeners.follow(
      this.#window.onResized(() => {
        void this.readMaximized();
        onResized?.();
      }),
      failedListener
    );
  }

  stop(): void {
    this.#listeners.stop();
  }

  async readMaximized(): Promise<void> {
    try {
      this.maximized = await this.#window.isMaximized();
    } catch (error) {
      console.error('Failed to read window state:', error);
    }
  }

  minimize = (): void => act(() => this.#window.minimize());

  toggleMaximize = (): void =>
    act(async () => {
      await this.#window.toggleMaximize();
      const settle = this.#settleMs;
      if (settle !== undefined) setTimeout(() => void this.readMaximized(), settle);
    });

  // The settings window is reused for the whole run, so it is hidden rather than closed.
  close = (): void => act(() => (this.label === 'settings' ? this.#window.hide() : this.#window.close()));
}

export function failedListener(error: unknown): void {
  console.error('Title bar listener failed:', error);
}

function act(operation: () => Promise<unknown>): void {
  operation().catch((error) => console.error('Window operation failed:', errorText(error)));
}
