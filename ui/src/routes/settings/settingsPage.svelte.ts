// What the settings page does, apart from its markup: loading the settings, the switches
// with their saves, zoom and theme, the change of application, log-out, the update check
// and the logs export. The page lives for the whole run (its window is hidden, not
// closed), so this state survives hiding and showing the window.

import { autostart, commands, errorText, log, openUrl } from '$lib/bridge';
import { changeAppConfig, readAppConfigOrDefaults } from '$lib/services/config';
import { WEBSITE_URL } from '$lib/services/constants';
import { handleLogout } from '$lib/services/logout';
import { sendMainWindowBack } from '$lib/services/mainWindow';
import { checkForAppUpdates, type UpdateCheckStatus } from '$lib/services/updater';
import { clampZoom, setZoomLevel, startZoom, zoomState } from '$lib/stores/zoom.svelte';
import type { AppConfig, ThemeMode } from '$lib/types';
import { type CategoryId, visibleCategories } from './categories';

export const ZOOM_STEP = 0.1;

// The colour mode as the theme watcher keeps it.
export interface ThemeWatcher {
  chosen(): ThemeMode;
  // The mode in effect: the chosen one, or the system's while "system" is chosen.
  effective(): 'light' | 'dark';
  choose(mode: ThemeMode): void;
}

export interface SettingsPageDeps {
  theme: ThemeWatcher;
  translate(key: string): string;
  // A blocking message to the user.
  alert(message: string): void;
}

type SwitchName = 'notificationsEnabled' | 'openOnStartup' | 'startMaximized';

const onOff = (on: boolean) => (on ? 'enabled' : 'disabled');

export class SettingsPage {
  loaded = $state(false);
  // The settings as last read or saved by this page; null until loaded.
  config = $state<AppConfig | null>(null);
  switches = $state({ notificationsEnabled: true, openOnStartup: true, startMaximized: true });
  selected = $state<CategoryId>('common');
  search = $state('');
  updateBusy = $state(false);
  updateResult = $state<UpdateCheckStatus | null>(null);
  exportDialogOpen = $state(false);
  exportError = $state('');

  readonly theme: ThemeWatcher;
  readonly #deps: SettingsPageDeps;

  constructor(deps: SettingsPageDeps) {
    this.#deps = deps;
    this.theme = deps.theme;
  }

  // Light and dark show as chosen while they are in effect, system while it is chosen.
  // One choice is shown selected at a time: the chosen one. Under "system" the light or
  // dark mode it resolves to is not a choice of the user's.
  themeToggled(mode: ThemeMode): boolean {
    return this.theme.chosen() === mode;
  }

  get categories() {
    return visibleCategories(this.search, this.#deps.translate);
  }

  get zoomPercent(): number {
    return Math.round(zoomState.level * 100);
  }

  async mount(): Promise<void> {
    try {
      await startZoom();
      const { config, fromNative } = await readAppConfigOrDefaults();
      this.config = config;
      this.switches = {
        notificationsEnabled: config.notificationsEnabled,
        openOnStartup: config.openOnStartup,
        startMaximized: config.startMaximized
      };
      this.#deps.theme.choose(config.theme);
      // The defaults that stand in for unreadable settings are not the user's choice, so
      // they must not change the start-on-login registration.
      if (fromNative) await this.applySettingsOnStartup(config);
      else void log.warn('Settings not read; start on login left as it is');
      this.loaded = true;
    } catch (error) {
      void log.error(`Failed to load config: ${errorText(error)}`);
    }
  }

  async applySettingsOnStartup(settings: AppConfig): Promise<void> {
    void log.info('Applying all settings on startup...');
    try {
      if (settings.openOnStartup && !(await autostart.isEnabled())) await autostart.enable();
      void log.info('All settings applied successfully');
    } catch (error) {
      void log.error(`Error applying settings on startup: ${errorText(error)}`);
    }
  }

  // Applies `patch` to the settings as the native side holds them now and saves them at
  // once; nothing is saved when they cannot be read.
  async updateSetting(patch: Partial<AppConfig>): Promise<void> {
    if (!this.config) return;
    try {
      this.config = await changeAppConfig(patch, { immediate: true });
    } catch (error) {
      void log.error(`Failed to save config: ${errorText(error)}`);
      throw error;
    }
  }

  async setAutostart(wanted: boolean): Promise<void> {
    try {
      if (wanted) await autostart.enable();
      else await autostart.disable();
      const enabled = await autostart.isEnabled();
      void log.info(`Autostart is now: ${onOff(enabled)}`);
      if (enabled !== wanted) throw new Error(`Failed to ${wanted ? 'enable' : 'disable'} autostart`);
    } catch (error) {
      void log.error(`Error handling autostart change: ${errorText(error)}`);
      throw error;
    }
  }

  #flip(name: SwitchName): boolean {
    const next = !this.switches[name];
    this.switches[name] = next;
    return next;
  }

  // The switch keeps its new state when the save fails.
  async toggleNotifications(): Promise<void> {
    const next = this.#flip('notificationsEnabled');
    try {
      await this.updateSetting({ notificationsEnabled: next });
      void log.info(`Notifications ${onOff(next)}`);
    } catch (error) {
      void log.error(`Failed to update notifications setting: ${errorText(error)}`);
    }
  }

  async toggleStartMaximized(): Promise<void> {
    const next = this.#flip('startMaximized');
    try {
      await this.updateSetting({ startMaximized: next });
      void log.info(`Start maximized successfully ${onOff(next)}`);
    } catch (error) {
      void log.error(`Failed to update start maximized setting: ${errorText(error)}`);
    }
  }

  // Saves the choice, then registers or removes the start on login. Any failure is shown
  // with its cause, and the switch and the saved choice go back.
  async toggleOpenOnStartup(): Promise<void> {
    const next = this.#flip('openOnStartup');
    try {
      await this.updateSetting({ openOnStartup: next });
      await this.setAutostart(next);
      void log.info(`Autostart successfully ${onOff(next)}`);
    } catch (error) {
      void log.error(`Failed to update autostart setting: ${errorText(error)}`);
      this.#deps.alert(`Autostart Error: ${errorText(error) || 'Unknown error occurred'}`);
      this.switches.openOnStartup = !next;
      try {
        await this.updateSetting({ openOnStartup: !next });
      } catch (revertError) {
        void log.error(`Failed to revert config: ${errorText(revertError)}`);
      }
    }
  }

  async stepZoom(direction: 1 | -1): Promise<void> {
    const level = clampZoom(zoomState.level + direction * ZOOM_STEP);
    try {
      await setZoomLevel(level);
    } catch (error) {
      void log.error(`Failed to update zoom setting: ${errorText(error)}`);
    }
  }

  async chooseTheme(mode: ThemeMode): Promise<void> {
    const { theme } = this;
    theme.choose(mode);
    try {
      await commands.changeWebviewThemes(mode === 'system' ? theme.effective() : mode);
    } catch (error) {
      void log.error(`Failed to change theme for webviews: ${errorText(error)}`);
    }
    try {
      await this.updateSetting({ theme: mode });
    } catch {
      // Logged by updateSetting; the chosen mode stays applied.
    }
    void log.info(`Theme changed to: ${mode}`);
  }

  setSearch(text: string | undefined): void {
    this.search = text ?? '';
    const visible = this.categories;
    if (visible.length > 0 && !visible.some((category) => category.id === this.selected)) {
      this.selected = visible[0].id;
    }
  }

  select(id: CategoryId): void {
    this.selected = id;
  }

  // Leaves the current application: the main window goes back to the sign-in page's
  // choice of application, with its tabs and the detached windows closed.
  async navigateToAppSelection(hideAfter: boolean): Promise<void> {
    try {
      await changeAppConfig({ lastOpenedUrl: '' }, { immediate: true });
      await commands.closeAllDetachedWindows();
      await sendMainWindowBack('navigate-to-login', hideAfter);
    } catch (error) {
      void log.error(`Failed to navigate to app selection: ${errorText(error)}`);
    }
  }

  async logout(): Promise<void> {
    try {
      await handleLogout(true);
    } catch {
      // handleLogout has written "Failed to logout: " with the cause.
    }
  }

  async checkForUpdates(): Promise<void> {
    this.updateBusy = true;
    this.updateResult = null;
    try {
      this.updateResult = await checkForAppUpdates(true);
    } catch (error) {
      this.updateResult = { status: 'error', error: errorText(error) };
    } finally {
      this.updateBusy = false;
    }
  }

  async openWebsite(): Promise<void> {
    try {
      await openUrl(WEBSITE_URL);
    } catch (error) {
      void log.error(`Failed to open website: ${errorText(error)}`);
    }
  }

  async exportLogs(): Promise<void> {
    try {
      const reply = await commands.exportLogs();
      void log.info(`Logs exported successfully: ${reply}`);
    } catch (error) {
      void log.error(`Failed to export logs: ${errorText(error)}`);
      this.exportError = errorText(error);
      this.exportDialogOpen = true;
    }
  }

  closeExportDialog(): void {
    this.exportDialogOpen = false;
  }
}
