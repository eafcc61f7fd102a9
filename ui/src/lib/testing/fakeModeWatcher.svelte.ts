// Test support: a stand-in for the theme watcher ("mode-watcher") whose chosen mode and
// system preference the test sets; pages read them reactively as they read the real one.

type Mode = 'light' | 'dark' | 'system';

export const watcher = $state({ chosen: 'system' as Mode, system: 'light' as 'light' | 'dark' });

export const userPrefersMode = {
  get current() {
    return watcher.chosen;
  }
};

export const systemPrefersMode = {
  get current() {
    return watcher.system;
  }
};

export function setMode(mode: Mode): void {
  watcher.chosen = mode;
}
