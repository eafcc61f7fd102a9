// Relays files dropped from the desktop to the focused tab, whose page receives them in
// the file input under the drop position. The native side picks the focused tab
// ("webview-file-drop") and performs the injection.

import { commands, currentLabels, errorText, log, onDragDrop, onEvent } from '$lib/bridge';
import type { DragDropPayload, NativeEvent, UnlistenFn, WebviewFileDrop } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { tabStore } from '$lib/stores/tabs.svelte';

export async function onNativeDrop(event: NativeEvent<DragDropPayload>): Promise<void> {
  void log.info(`File drop event received: ${JSON.stringify(event)}`);
  const windowId = currentLabels().windowLabel;
  if (!windowId) {
    void log.error('No window ID found for file drop');
    return;
  }
  try {
    await commands.processFileDrop(windowId, event.payload.paths, event.payload.position);
  } catch (error) {
    void log.error(`Failed to process file drop: ${errorText(error)}`);
  }
}

export async function onWebviewFileDrop(event: NativeEvent<WebviewFileDrop>): Promise<void> {
  void log.info(`Webview file drop event received: ${JSON.stringify(event)}`);
  const { tabId, windowId, paths, position } = event.payload;
  if (windowId !== currentLabels().windowLabel) return;
  if (!tabStore.tabs.some((tab) => tab.id === tabId)) {
    void log.error(`Tab ${tabId} not found for file drop`);
    return;
  }
  try {
    const reply = await commands.handleFileDrop(tabId, paths, position);
    void log.info(`File drop injection result: ${JSON.stringify(reply)}`);
  } catch (error) {
    void log.error(`Failed to handle file drop: ${errorText(error)}`);
    try {
      await commands.showNotification(translate('components.filedrophandler.upload_failed'), errorText(error));
    } catch {
      void log.error('Failed to show notification for file drop error');
    }
  }
}

// Registers both listeners; resolves with one function that removes them.
export async function startFileDropRelay(): Promise<() => void> {
  const removals: UnlistenFn[] = [];
  removals.push(await onDragDrop((e) => void onNativeDrop(e)));
  removals.push(await onEvent('webview-file-drop', (_payload, e) => void onWebviewFileDrop(e)));
  return () => {
    for (const remove of removals) remove().catch(() => undefined);
  };
}
