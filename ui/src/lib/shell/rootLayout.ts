// Start-up and teardown of the root layout, the same in every window: no context menu,
// locale and colour mode from the settings, the console fed from the native log, and in
// the main window the update check and the four navigation and new-tab listeners.

import { locale } from 'svelte-i18n';
import { setMode } from 'mode-watcher';
import { Listeners, currentLabels, installDragRegions, log, onEvents, openUrl } from '$lib/bridge';
import { getOrInitializeAppConfig } from '$lib/services/config';
import { checkForAppUpdates } from '$lib/services/updater';
import { addTab } from '$lib/stores/tabs.svelte';
import { cleanupZoom, startZoom } from '$lib/stores/zoom.svelte';
import type { ThemeMode } from '$lib/types';

export interface RootLayoutDeps {
  // Client-side route change to an app path such as "/login".
  navigate(path: string): void;
}

const MODES: readonly ThemeMode[] = ['system', 'light', 'dark'];

// The host (name and port) of a new tab's address, or undefined when the address is not
// an absolute URL; the tab is then titled with the new-tab text.
export function newTabTitle(address: string): string | undefined {
  try {
    return new URL(address).host || undefined;
  } catch {
    void log.error(`Invalid URL for new tab: ${address}`);
    return undefined;
  }
}

export async function openNewTabFromEvent(address: unknown): Promise<void> {
  if (typeof address !== 'string' || address === '') return;
  const title = newTabTitle(address);
  try {
    await addTab('main', address, title);
  } catch (error) {
    console.error('Failed to open new tab:', address, error);
  }
}

export async function openExternalFromEvent(address: unknown): Promise<void> {
  if (typeof address !== 'string' || address === '') return;
  try {
    await openUrl(address);
  } catch (error) {
    console.error('Failed to open external URL:', address, error);
  }
}

async function applyPreferences(): Promise<void> {
  try {
    const config = await getOrInitializeAppConfig();
    locale.set(config.language);
    if (!MODES.includes(config.theme)) throw new Error(`unknown colour mode "${config.theme}"`);
    setMode(config.theme);
  } catch (error) {
    console.error('Failed to load app preferences:', error);
  }
}

// Starts the layout's work without waiting for it; returns the teardown.
export function startRootLayout(deps: RootLayoutDeps, doc: Document = document): () => void {
  const blockContextMenu = (event: Event) => event.preventDefault();
  doc.addEventListener('contextmenu', blockContextMenu);
  const removeDragRegions = installDragRegions(doc);

  void startZoom();
  const listeners = new Listeners();

  // The four registrations go out in one call, alongside the settings read, rather than
  // one round trip after the other before the first render.
  if (currentLabels().windowLabel === 'main') {
    listeners.follow(
      onEvents(
      [
        { event: 'navigate-to-login', handler: () => deps.navigate('/login') },
        { event: 'navigate-to-welcome', handler: () => deps.navigate('/welcome') },
        { event: 'open-external-url', handler: (payload) => void openExternalFromEvent(payload) },
        { event: 'open-new-tab', handler: (payload) => void openNewTabFromEvent(payload) }
      ],
      { window: 'main' }
      ),
      (error) => console.error('Failed to listen for the main-window events:', error)
    );
  }
  listeners.follow(log.attachConsole(), () => {
    // Without the native log's events the console only shows the page's own output.
  });
  void applyPreferences().then(() => {
    if (currentLabels().windowLabel === 'main') void checkForAppUpdates();
  });

  return () => {
    doc.removeEventListener('contextmenu', blockContextMenu);
    removeDragRegions();
    listeners.stop();
    cleanupZoom();
  };
}
