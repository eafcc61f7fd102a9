// The settings page's view of the theme watcher: the chosen mode, the mode in effect and
// the setter. Reading it inside markup follows the watcher's changes.

import { setMode, systemPrefersMode, userPrefersMode } from 'mode-watcher';
import type { ThemeWatcher } from './settingsPage.svelte';

export const modeWatcherTheme: ThemeWatcher = {
  chosen: () => userPrefersMode.current,
  effective: () => {
    const chosen = userPrefersMode.current;
    if (chosen !== 'system') return chosen;
    return systemPrefersMode.current === 'dark' ? 'dark' : 'light';
  },
  choose: (mode) => setMode(mode)
};
