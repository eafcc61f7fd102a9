// The update check: automatic at every start of the main window (unless the user put
// the reminder off less than 22 hours ago), or by hand from the settings page.

import { commands, errorText, updater } from '$lib/bridge';
import { getOrInitializeAppConfig } from './config';

export const REMINDER_PAUSE_HOURS = 22;
const MS_PER_HOUR = 3_600_000;

export type UpdateCheckStatus =
  | { status: 'update-available' }
  | { status: 'up-to-date' }
  | { status: 'error'; error: string };

function reminderAllowsCheck(dismissedAt: string | null, now: number): boolean {
  if (!dismissedAt) return true;
  const dismissed = Date.parse(dismissedAt);
  // An unreadable moment cannot hold the check back.
  if (Number.isNaN(dismissed)) return true;
  return (now - dismissed) / MS_PER_HOUR >= REMINDER_PAUSE_HOURS;
}

export async function checkForAppUpdates(manual: true): Promise<UpdateCheckStatus>;
export async function checkForAppUpdates(manual?: false): Promise<void>;
export async function checkForAppUpdates(manual: boolean): Promise<UpdateCheckStatus | void>;
export async function checkForAppUpdates(manual = false): Promise<UpdateCheckStatus | void> {
  try {
    if (!manual) {
      const config = await getOrInitializeAppConfig();
      if (!reminderAllowsCheck(config.updateReminderDismissedAt, Date.now())) return;
    }
    const update = await updater.check();
    if (update) {
      await commands.openUpdaterWindow();
      if (manual) return { status: 'update-available' };
      return;
    }
    if (manual) return { status: 'up-to-date' };
  } catch (error) {
    console.error('Failed to check for updates:', error);
    if (manual) return { status: 'error', error: errorText(error) };
  }
}
