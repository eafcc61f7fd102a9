// Signing out: forget the cookies and the chosen environment, close every detached
// window and send the main window back to the welcome page.

import { emit, errorText, getAllWindows, getCurrentWindow, invoke, log } from '$lib/bridge';
import { closeAllTabs } from '$lib/stores/tabs.svelte';
import { getOrInitializeAppConfig, saveConfig } from './config';

export async function handleLogout(closeCurrentWindow = false): Promise<void> {
  try {
    await invoke('clear_cookies');
    const config = await getOrInitializeAppConfig();
    await saveConfig({ ...config, lastOpenedUrl: null, environmentUrl: null });
    await invoke('close_all_detached_windows');
    const windows = await getAllWindows();
    if (!windows.some((w) => w.label === 'main')) {
      void log.error('Main window not found');
      return;
    }
    await emit('navigate-to-welcome');
    await closeAllTabs('main');
    if (closeCurrentWindow) {
      const current = getCurrentWindow();
      // The settings window is reused for the whole run, so it is only hidden.
      if (current.label === 'settings') await current.hide();
      else await current.close();
    }
  } catch (error) {
    void log.error(`Failed to logout: ${errorText(error)}`);
    throw error;
  }
}
