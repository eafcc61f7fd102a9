// The sign-in layout shows the main window shortly after it has rendered, unless a hosted
// page has already chosen an environment, in which case the window goes home at once.

import { commands, onEvent } from '$lib/bridge';
import { SHOW_WINDOW_DELAY_MS } from '$lib/services/constants';

// Runs the layout's start-up; `toHome` replaces the current history entry with "/home".
// Returns the teardown.
export function startLoginLayout(toHome: () => void): () => void {
  let stopped = false;
  let environmentSelected = false;
  let unlisten: (() => void) | undefined;

  const timer = setTimeout(() => {
    if (environmentSelected) return;
    commands.showWindow().catch((error) => console.error('Failed to show window:', error));
  }, SHOW_WINDOW_DELAY_MS);

  onEvent(
    'environment-selected',
    () => {
      environmentSelected = true;
      clearTimeout(timer);
      toHome();
    },
    { window: 'main' }
  ).then(
    (remove) => {
      if (stopped) void remove();
      else unlisten = () => void remove();
    },
    (error) => console.error('Failed to follow environment-selected:', error)
  );

  return () => {
    stopped = true;
    clearTimeout(timer);
    unlisten?.();
  };
}
