// The two banners of a detached window's title bar: the restricted-tab warning and the
// failed download. Each has its own hide timer, so one banner's timer never ends or
// prolongs the other; while the download error shows, the warning is held back.

import { WARNING_DURATION_MS } from './titlebar';

export class TitlebarBanners {
  warningShown = $state(false);
  // The failed download's error text while its banner shows, else null.
  downloadError = $state<string | null>(null);

  #warningTimer: ReturnType<typeof setTimeout> | undefined;
  #errorTimer: ReturnType<typeof setTimeout> | undefined;

  // The warning is visible only while no download error shows.
  get warningVisible(): boolean {
    return this.warningShown && this.downloadError === null;
  }

  showWarning(): void {
    clearTimeout(this.#warningTimer);
    this.warningShown = true;
    this.#warningTimer = setTimeout(() => {
      this.#warningTimer = undefined;
      this.warningShown = false;
    }, WARNING_DURATION_MS);
  }

  showDownloadError(text: string | undefined): void {
    clearTimeout(this.#errorTimer);
    this.downloadError = text ?? '';
    this.#errorTimer = setTimeout(() => {
      this.#errorTimer = undefined;
      this.downloadError = null;
    }, WARNING_DURATION_MS);
  }

  // Ends both banners' timers (the bar is going away).
  dispose(): void {
    clearTimeout(this.#warningTimer);
    clearTimeout(this.#errorTimer);
    this.#warningTimer = this.#errorTimer = undefined;
  }
}
