// Opens addresses in the system browser.

import { invoke } from './core';

export function openUrl(url: string): Promise<null> {
  return invoke<null>('plugin:opener|open_url', { url });
}
