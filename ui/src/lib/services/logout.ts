// Signing out: forget the cookies and the chosen environment, close every detached
// window and send the main window back to the welcome page.

import { commands, errorText, log } from '$lib/bridge';
import { changeAppConfig } from './config';
import { sendMainWindowBack } from './mainWindow';

export async function handleLogout(closeCurrentWindow = false): Promise<void> {
  try {
    await commands.clearCookies();
    await changeAppConfig({ lastOpenedUrl: null, environmentUrl: null });
    await commands.closeAllDetachedWindows();
    await sendMainWindowBack('navigate-to-welcome', closeCurrentWindow);
  } catch (error) {
    void log.error(`Failed to logout: ${errorText(error)}`);
    throw error;
  }
}
