// The download indicator's counts: downloads running now, and downloads finished since the
// user last opened the Downloads folder from the indicator.

export const BOUNCE_MS = 600;

export class DownloadCounts {
  running = $state(0);
  completed = $state(0);
  justCompleted = $state(false);
  #bounce: ReturnType<typeof setTimeout> | undefined;

  get visible(): boolean {
    return this.running > 0 || this.completed > 0;
  }

  started(): void {
    this.running += 1;
  }

  // A download that was never announced as started does not push the count below 0.
  #ended(): void {
    this.running = Math.max(0, this.running - 1);
  }

  finished(): void {
    this.#ended();
    this.completed += 1;
    this.justCompleted = true;
    clearTimeout(this.#bounce);
    this.#bounce = setTimeout(() => (this.justCompleted = false), BOUNCE_MS);
  }

  failed(): void {
    this.#ended();
  }

  folderOpened(): void {
    this.completed = 0;
  }

  dispose(): void {
    clearTimeout(this.#bounce);
  }
}
