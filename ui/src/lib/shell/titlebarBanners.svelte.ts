// The banners of the title bars: a banner shows for a while after it was last asked for,
// with its own hide timer, so one banner's timer never ends or prolongs another's. A
// detached window's bar has two, the restricted-tab warning and the failed download;
// while the download error shows, the warning is held back.

import { Listeners, onEvent } from '$lib/bridge';
import { tabStore } from '$lib/stores/tabs.svelte';
import { WARNING_DURATION_MS } from './titlebar';
import { failedListener } from './windowControls.svelte';

export class TimedBanner {
  // The banner's text while it shows, else null.
  text = $state<string | null>(null);
  #timer: ReturnType<typeof setTimeout> | undefined;

  get shown(): boolean {
    return this.text !== null;
  }

  show(text = ''): void {
    clearTimeout(this.#timer);
    this.text = text;
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      this.text = null;
    }, WARNING_DURATION_MS);
  }

  // Ends the timer (the bar is going away).
  dispose(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
  }
}

export class TitlebarBanners {
  readonly warning = new TimedBanner();
  readonly download = new TimedBanner();
  #listeners = new Listeners();

  // The failed download's error text while its banner shows, else null.
  get downloadError(): string | null {
    return this.download.text;
  }

  // The warning is visible only while no download error shows.
  get warningVisible(): boolean {
    return this.warning.shown && !this.download.shown;
  }

  showWarning(): void {
    this.warning.show();
  }

  showDownloadError(text: string | undefined): void {
    this.download.show(text ?? '');
  }

  // Shows the warning when a move of this window's own tab was refused, and each failed
  // download, until stop().
  follow(windowLabel: string): void {
    this.#listeners.follow(
      onEvent('show-restricted-tab-warning', (payload) => {
        const held = tabStore.tabs.some((t) => t.id === payload?.tabId && t.window_id === windowLabel);
        if (held) this.showWarning();
      }),
      failedListener
    );
    this.#listeners.follow(
      onEvent('download-failed', (payload) => this.showDownloadError(payload?.error)),
      failedListener
    );
  }

  // Stops following and ends both banners' timers (the bar is going away).
  stop(): void {
    this.#listeners.stop();
    this.warning.dispose();
    this.download.dispose();
  }
}
