// Keys that the home page handles while its own page (not a tab's web view) has the
// keyboard: F11 toggles maximise, Ctrl+R, Cmd+R and F5 reload the visible tabs of every
// window.

export type PageKeyAction = 'toggle-maximize' | 'refresh' | null;

export function pageKeyAction(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): PageKeyAction {
  if (event.key === 'F11') return 'toggle-maximize';
  if (event.key === 'F5') return 'refresh';
  // Exactly "r": with Shift the key reads "R", which stays with the page.
  if (event.key === 'r' && (event.ctrlKey || event.metaKey)) return 'refresh';
  return null;
}
