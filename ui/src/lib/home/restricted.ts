// Pages of the hosted application that must stay in the window they were opened in, and
// the notice the user gets when a move of such a tab is refused.

import { commands, errorText, log } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { RESTRICTED_PATH_FRAGMENTS } from '$lib/services/constants';

export const DETACH_WARNING_MS = 3000;

export function isRestrictedUrl(url: string | null | undefined): boolean {
  if (!url) return false;
  return RESTRICTED_PATH_FRAGMENTS.some((fragment) => url.includes(fragment));
}

export async function notifyMoveRefused(): Promise<void> {
  try {
    await commands.showNotification(
      translate('components.titlebar.tabDetachBlockedTitle'),
      translate('components.titlebar.tabDetachBlockedMessage')
    );
  } catch (error) {
    void log.error(`Failed to show notification: ${errorText(error)}`);
  }
}
