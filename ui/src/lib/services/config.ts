// The settings service. The native side owns the settings record; pages read it fresh
// before every change and save it whole, since `update_app_config` replaces the record.

import { errorText, invoke, log } from '$lib/bridge';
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

// The current settings, or the defaults when the native state cannot be read.
export async function getOrInitializeAppConfig(): Promise<AppConfig> {
  try {
    return await invoke<AppConfig>('get_app_config');
  } catch (error) {
    void log.error(`[Config] Could not fetch settings from the native state, using defaults: ${errorText(error)}`);
    return getDefaultConfig();
  }
}

export async function saveConfig(config: AppConfig): Promise<void> {
  try {
    await invoke('update_app_config', { config });
  } catch (error) {
    void log.error(`Error updating config: ${errorText(error)}`);
    throw error;
  }
}

export async function saveConfigImmediate(config: AppConfig): Promise<void> {
  try {
    await invoke('update_app_config', { config });
    await invoke('save_app_config_immediate');
  } catch (error) {
    void log.error(`Error saving config immediately: ${errorText(error)}`);
    throw error;
  }
}
