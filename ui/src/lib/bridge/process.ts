// The program's own process.

import { invoke } from './core';

// Starts the program anew; the running instance ends.
export function relaunch(): Promise<null> {
  return invoke<null>('plugin:process|restart');
}
