// The updater plugin: whether the update endpoint offers a newer release.

import { invoke } from './core';

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

// Resolves with the offered release, or null when the running version is the newest.
export async function check(): Promise<UpdateInfo | null> {
  const reply = await invoke<UpdateInfo | null>('plugin:updater|check');
  return reply ?? null;
}
