// Signing out: forget the cookies and the chosen environment, close every detached
// window and send the main window back to the welcome page.

import { commands, emitEvent, errorText, getAllWindows, getCurrentWindow, log } from '$lib/bridge';
import { changeAppConfig } from './config';

export async function handleLogout(closeCurrentWindow = false): Promise<void> {
  try {
    await commands.clearCookies();
    await changeAppConfig({ lastOpenedUrl: null, environmentUrl: null });
    await commands.closeAllDetachedWindows();
    const windows = await getAllWindows();
    if (!windows.some((w) => w.label === 'main')) {
      void log.error('Main window not found');
      return;
    }
    await emitEvent('navigate-to-welcome');
    await commands.closeAllTabs('main');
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
