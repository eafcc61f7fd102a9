// What the updater page does, apart from its markup: the check, the download and
// installation with its progress, the relaunch, and putting the update off until tomorrow.
// The window is created ahead of use and only hidden, so the page lives for the whole run.

import { locale } from 'svelte-i18n';
import { errorText, getCurrentWindow, onEvent, relaunch, updater } from '$lib/bridge';
import type { DownloadEvent, UnlistenFn, UpdateInfo } from '$lib/bridge';
import { changeAppConfig, getOrInitializeAppConfig } from '$lib/services/config';

export type UpdaterStatus = 'checking' | 'available' | 'downloading' | 'installing' | 'restarting' | 'error';

const BUSY: readonly UpdaterStatus[] = ['downloading', 'installing', 'restarting'];

export class UpdaterPage {
  status = $state<UpdaterStatus>('checking');
  update = $state<UpdateInfo | null>(null);
  version = $state<string | null>(null);
  notes = $state<string | null>(null);
  percent = $state(0);
  downloaded = $state(0);
  total = $state(0);
  error = $state<string | null>(null);

  #checking = false;
  // How the last check ended; a check that found nothing or failed is made again when the
  // window is shown later, instead of showing a stale result.
  #lastCheck: 'none' | 'found' | 'empty' | 'failed' = 'none';
  // The window has been out of sight since the last check ended, so that showing it again is
  // a reason to look anew (being brought forward while in view is not).
  #outOfSight = false;
  // The user put the update off while it was being downloaded or installed: it is still
  // installed, but the program is not restarted under them.
  #deferredWhileBusy = false;
  // Installed and waiting for the next start (it was put off while busy).
  #installed = false;
  #removals: UnlistenFn[] = [];
  #destroyed = false;

  get busy(): boolean {
    return BUSY.includes(this.status);
  }

  async mount(): Promise<void> {
    const window = getCurrentWindow();
    const config = await getOrInitializeAppConfig();
    locale.set(config.language);
    const keep = (unlisten: UnlistenFn) => {
      if (this.#destroyed) void unlisten().catch(() => undefined);
      else this.#removals.push(unlisten);
    };
    try {
      keep(await onEvent('start-update-download', () => void this.startFromEvent()));
      keep(
        await window.onCloseRequested((event) => {
          if (this.busy) event.preventDefault();
        })
      );
      keep(await window.onShown(() => void this.onShown()));
      const onHidden = () => {
        if (document.visibilityState === 'hidden') this.#outOfSight = true;
      };
      document.addEventListener('visibilitychange', onHidden);
      keep(async () => document.removeEventListener('visibilitychange', onHidden));
    } catch (error) {
      console.error('Failed to follow the updater window events:', error);
    }
    await this.checkForUpdate();
  }

  destroy(): void {
    this.#destroyed = true;
    for (const remove of this.#removals.splice(0)) void remove().catch(() => undefined);
  }

  async checkForUpdate(): Promise<void> {
    if (this.#checking) return;
    this.#checking = true;
    this.status = 'checking';
    try {
      const update = await updater.check();
      if (update) {
        this.update = update;
        this.version = update.version;
        this.notes = update.body ? update.body : null;
        this.#installed = false;
        this.#lastCheck = 'found';
        this.status = 'available';
      } else {
        this.#lastCheck = 'empty';
        this.#outOfSight = document.visibilityState === 'hidden';
        await this.#hide();
      }
    } catch (error) {
      console.error('Failed to check for updates:', error);
      this.#lastCheck = 'failed';
      this.#outOfSight = document.visibilityState === 'hidden';
      this.error = errorText(error);
      this.status = 'error';
    } finally {
      this.#checking = false;
    }
  }

  async onShown(): Promise<void> {
    if (!this.#outOfSight) return;
    if (this.#lastCheck === 'empty' || (this.#lastCheck === 'failed' && this.status === 'error')) {
      await this.checkForUpdate();
    }
  }

  async startFromEvent(): Promise<void> {
    if (this.status === 'available') await this.startUpdate();
  }

  async startUpdate(): Promise<void> {
    const update = this.update;
    if (!update) return;
    if (this.#installed) return this.#restart();
    this.status = 'downloading';
    this.downloaded = this.total = this.percent = 0;
    this.#deferredWhileBusy = false;
    try {
      await updater.downloadAndInstall(update, (event) => this.#onDownloadEvent(event));
    } catch (error) {
      this.#fail(error);
      return;
    }
    if (this.#deferredWhileBusy) {
      // Put off by the user: the new version starts with the next start of the program.
      this.#installed = true;
      this.status = 'available';
      return;
    }
    await this.#restart();
  }

  #onDownloadEvent(event: DownloadEvent): void {
    switch (event.event) {
      case 'Started':
        this.total += event.data?.contentLength ?? 0;
        break;
      case 'Progress':
        this.downloaded += event.data.chunkLength;
        if (this.total > 0) this.percent = Math.min((this.downloaded / this.total) * 100, 100);
        break;
      case 'Finished':
        this.status = 'installing';
        this.percent = 100;
        break;
    }
  }

  async #restart(): Promise<void> {
    this.status = 'restarting';
    try {
      await relaunch();
    } catch (error) {
      this.#fail(error);
    }
  }

  #fail(error: unknown): void {
    console.error('Failed to download/install update:', error);
    this.error = errorText(error);
    this.status = 'error';
  }

  // "Remind me tomorrow", and every way of closing the window: the automatic check stays
  // away for a while and the window hides. A running download goes on hidden.
  async remindTomorrow(now = new Date()): Promise<void> {
    try {
      await changeAppConfig({ updateReminderDismissedAt: now.toISOString() });
    } catch (error) {
      // The window stays, so that the user sees the update was not put off.
      console.error('Failed to store the update reminder:', error);
      return;
    }
    if (this.busy) this.#deferredWhileBusy = true;
    await this.#hide();
  }

  async retry(): Promise<void> {
    this.error = null;
    await this.checkForUpdate();
  }

  async #hide(): Promise<void> {
    this.#outOfSight = true;
    try {
      await getCurrentWindow().hide();
    } catch (error) {
      console.error('Failed to hide the updater window:', error);
    }
  }
}
