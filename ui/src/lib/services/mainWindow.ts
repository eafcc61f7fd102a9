// Sending the main window back to the start of the sign-in, from another window: the
// main window's root layout follows the event to its page, and its tabs close.

import { commands, emitEvent, getAllWindows, getCurrentWindow, log } from '$lib/bridge';

// Resolves false, after logging "Main window not found", when there is no main window.
// With closeCurrentWindow the calling window goes as well: the settings window is reused
// for the whole run, so it is only hidden.
export async function sendMainWindowBack(
  event: 'navigate-to-login' | 'navigate-to-welcome',
  closeCurrentWindow: boolean
): Promise<boolean> {
  const windows = await getAllWindows();
  if (!windows.some((w) => w.label === 'main')) {
    void log.error('Main window not found');
    return false;
  }
  await emitEvent(event);
  await commands.closeAllTabs('main');
  if (closeCurrentWindow) {
    const current = getCurrentWindow();
    if (current.label === 'settings') await current.hide();
    else await current.close();
  }
  return true;
}
