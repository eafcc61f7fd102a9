// The welcome route's behaviour, apart from its markup: a user with a saved environment
// goes straight to the sign-in page; everybody else sees the welcome page, and the
// hidden main window is shown shortly after it has rendered.

import { commands, log, openUrl, errorText } from '$lib/bridge';
import { getOrInitializeAppConfig } from '$lib/services/config';
import { DEMO_URL, ORDER_URL, SHOW_WINDOW_DELAY_MS } from '$lib/services/constants';

export const REVEAL_DELAY_MS = 600;

export interface WelcomeNavigation {
  // Replaces the current history entry with the sign-in page.
  toLogin(): void;
}

export interface WelcomeLayoutHooks extends WelcomeNavigation {
  // The welcome page may render.
  showPage(): void;
}

// Runs the layout's start-up; returns the teardown, which cancels a pending show.
export function startWelcomeLayout(hooks: WelcomeLayoutHooks): () => void {
  let destroyed = false;
  let showTimer: ReturnType<typeof setTimeout> | undefined;

  void (async () => {
    const config = await getOrInitializeAppConfig();
    if (destroyed) return;
    if (config.environmentUrl) {
      // The sign-in layout shows the window in this case.
      void log.info('[Welcome] environmentUrl exists, going to login with saved URL');
      hooks.toLogin();
      return;
    }
    hooks.showPage();
    showTimer = setTimeout(() => {
      showTimer = undefined;
      commands.showWindow().catch((error) => console.error('Failed to show window:', error));
    }, SHOW_WINDOW_DELAY_MS);
  })();

  return () => {
    destroyed = true;
    clearTimeout(showTimer);
  };
}

// The sign-in button: the page fades out, and the route changes while it still fades.
export function scheduleSignIn(navigation: WelcomeNavigation): () => void {
  const timer = setTimeout(() => navigation.toLogin(), REVEAL_DELAY_MS);
  return () => clearTimeout(timer);
}

async function openInBrowser(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (error) {
    void log.error(`Failed to open url: ${errorText(error)}`);
  }
}

export const openOrderPage = () => openInBrowser(ORDER_URL);
export const openDemoPage = () => openInBrowser(DEMO_URL);
