// Text to the system clipboard through the native side, for where the page's own
// clipboard call is missing or refused.

import { invoke } from './core';

export function writeClipboardText(text: string): Promise<null> {
  return invoke<null>('plugin:clipboard-manager|write_text', { text });
}
