// Which tab the home title bar's share button offers: in split view the user picks a
// side in the share dialog, otherwise the active tab. Only this window's tabs count.

import { isRightPane } from '$lib/stores/tabEvents';
import type { TabConfig } from '$lib/types';

export type ShareChoice = 'left' | 'right' | 'single';

export function tabToShare(tabs: TabConfig[], windowLabel: string, choice: ShareChoice): TabConfig | undefined {
  const own = tabs.filter((tab) => tab.window_id === windowLabel);
  if (choice === 'single') return own.find((tab) => tab.active);
  const side = own.filter((tab) => isRightPane(tab) === (choice === 'right'));
  return side.find((tab) => tab.active) ?? side[0];
}
