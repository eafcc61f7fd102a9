// Start on login: the registration of the program with the desktop session.

import { invoke } from './core';

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}

export function enable(): Promise<null> {
  return invoke<null>('plugin:autostart|enable');
}

export function disable(): Promise<null> {
  return invoke<null>('plugin:autostart|disable');
}
