// Start of a detached window's page: it follows the tab events first and then reads the
// window's layout, so a tab announced in between is not lost, and it merges the layout's
// tabs into the store without listing a tab twice.

import { commands, errorText, getCurrentWindow, log } from '$lib/bridge';
import { initTabListeners, tabStore } from '$lib/stores/tabs.svelte';
import { mergeWindowTabs } from '$lib/stores/tabEvents';

export async function startWindowPage(): Promise<string> {
  const label = getCurrentWindow().label;
  try {
    await initTabListeners(label);
    try {
      const layout = await commands.getWindowLayout(label);
      if (layout.tabs?.length) tabStore.tabs = mergeWindowTabs(tabStore.tabs, label, layout.tabs);
    } catch (error) {
      void log.error(`[Window] Failed to load window layout: ${errorText(error)}`);
    }
  } catch (error) {
    void log.error(`[Window] Fatal error during initialization: ${errorText(error)}`);
  }
  return label;
}
