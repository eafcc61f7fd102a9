// The settings service. The native side owns the settings record; pages read it fresh
// before every change and save it whole, since `update_app_config` replaces the record.
//
// A record is written back only when it was read from the native side. The defaults that
// stand in when the read fails are for showing, never for saving: their "0.0.0" version
// would make the next start migrate the settings and drop the saved cookies.

import { commands, errorText, log, takeEarlyReading } from '$lib/bridge';
import type { AppConfig } from '$lib/types';

export function getDefaultConfig(): AppConfig {
  return {
    appVersion: '0.0.0',
    openOnStartup: true,
    startMaximized: true,
    keepRunning: true,
    theme: 'system',
    zoomLevel: 1,
    notificationsEnabled: true,
    environmentUrl: null,
    lastOpenedUrl: null,
    language: 'nl',
    updateReminderDismissedAt: null
  };
}

// The current settings as the native side holds them; rejects when they cannot be read.
export function readAppConfig(): Promise<AppConfig> {
  return commands.getAppConfig();
}

export interface ConfigReading {
  config: AppConfig;
  // False when the native side could not be read and `config` holds the defaults.
  fromNative: boolean;
}

// The page's first reading for showing is the one its entry page asked for as it started,
// unless its answer is older than a shared reading may be; changes always read afresh.
async function readFromNativeOrDefaults(): Promise<ConfigReading> {
  try {
    const early = takeEarlyReading<AppConfig>('config', SHARED_READING_MS);
    return { config: await (early?.reading ?? readAppConfig()), fromNative: true };
  } catch (error) {
    void log.error(`[Config] Could not fetch settings from the native state, using defaults: ${errorText(error)}`);
    return { config: getDefaultConfig(), fromNative: false };
  }
}

// One read serves the page's start: its layout, its stores and the first page all ask
// within a few round trips of each other, and one get_app_config answers them all. The
// reading is shared while it is under way and for SHARED_READING_MS after it arrived; a
// save here ends the sharing at once, so that nobody reads what was there before it.
// Readers are for showing; changes read for themselves (changeAppConfig), so a save in
// another window is seen at the latest that long after.
export const SHARED_READING_MS = 1000;

let sharedReading: Promise<ConfigReading> | null = null;

// Also for tests, each of which stands for a page of its own.
export function endSharing(): void {
  sharedReading = null;
}

// The current settings, or the defaults (and fromNative false) when they cannot be read.
export function readAppConfigOrDefaults(): Promise<ConfigReading> {
  if (!sharedReading) {
    const reading = readFromNativeOrDefaults();
    sharedReading = reading;
    void reading.then(({ fromNative }) => {
      // The defaults are not worth keeping: the next reader asks again.
      if (!fromNative) {
        if (sharedReading === reading) endSharing();
        return;
      }
      setTimeout(() => {
        if (sharedReading === reading) endSharing();
      }, SHARED_READING_MS);
    });
  }
  // A record of its own for each reader, which may change it before saving.
  return sharedReading.then(({ config, fromNative }) => ({ config: { ...config }, fromNative }));
}

// The current settings, or the defaults when the native state cannot be read. For reading
// only: a change goes through changeAppConfig.
export async function getOrInitializeAppConfig(): Promise<AppConfig> {
  return (await readAppConfigOrDefaults()).config;
}

export async function saveConfig(config: AppConfig): Promise<void> {
  endSharing();
  try {
    await commands.updateAppConfig(config);
  } catch (error) {
    void log.error(`Error updating config: ${errorText(error)}`);
    throw error;
  }
}

export async function saveConfigImmediate(config: AppConfig): Promise<void> {
  endSharing();
  try {
    await commands.updateAppConfig(config);
    await commands.saveAppConfigImmediate();
  } catch (error) {
    void log.error(`Error saving config immediately: ${errorText(error)}`);
    throw error;
  }
}

export type ConfigChange = Partial<AppConfig> | ((current: AppConfig) => Partial<AppConfig>);

export interface ChangeOptions {
  // Written to disk at once (saveConfigImmediate) rather than by the periodic auto-save.
  immediate?: boolean;
}

// Reads the current settings from the native side, applies `change` over them and saves
// the whole record; resolves with the saved record. A failed read rejects before anything
// is written.
export async function changeAppConfig(change: ConfigChange, options: ChangeOptions = {}): Promise<AppConfig> {
  const current = await readAppConfig();
  const next = { ...current, ...(typeof change === 'function' ? change(current) : change) };
  if (options.immediate) await saveConfigImmediate(next);
  else await saveConfig(next);
  return next;
}
