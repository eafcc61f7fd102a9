// The zoom level of the application. Every window keeps its own copy; the window that
// changes the level applies it to every web view, tells the other windows through
// "zoom-level-changed" and saves it, debounced, in the settings.

import { currentLabels, emit, errorText, getAllWebviews, invoke, isDesktopShell, listen, log, webview } from '$lib/bridge';
import type { UnlistenFn } from '$lib/bridge';
import { getOrInitializeAppConfig, saveConfig } from '$lib/services/config';
import { MAX_ZOOM, MIN_ZOOM } from '$lib/services/constants';

export const ZOOM_PERSIST_DELAY_MS = 400;

export interface ZoomLevelChanged {
  zoomLevel: number;
  sourceWindow: string;
}

export const zoomState = $state({ level: 1 });

let persistTimer: ReturnType<typeof setTimeout> | undefined;
let unlistenZoomChanged: UnlistenFn | undefined;
let appliedCallback: (() => void) | undefined;

async function startUp(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    const config = await getOrInitializeAppConfig();
    if (typeof config.zoomLevel === 'number') {
      // The saved level is applied as it is; the next change clamps it.
      zoomState.level = config.zoomLevel;
      await applyZoomToAll(config.zoomLevel);
    }
  } catch (error) {
    void log.warn(`Could not load initial zoom from config: ${errorText(error)}`);
  }
  try {
    const ownLabel = currentLabels().windowLabel;
    unlistenZoomChanged = await listen<ZoomLevelChanged>('zoom-level-changed', (event) => {
      // Only the source window saves and broadcasts, so receivers cannot echo.
      if (event.payload.sourceWindow === ownLabel) return;
      zoomState.level = event.payload.zoomLevel;
      void applyZoomToAll(event.payload.zoomLevel);
    });
  } catch (error) {
    void log.warn(`Failed to setup zoom level listener: ${errorText(error)}`);
  }
}

const started = startUp();

export function waitForZoomInit(): Promise<void> {
  return started;
}

export function onZoomApplied(callback: () => void): void {
  appliedCallback = callback;
}

export function clampZoom(level: number): number {
  return Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, level));
}

export async function applyZoomToAll(level: number): Promise<void> {
  try {
    const webviews = await getAllWebviews();
    await Promise.all(
      webviews.map((info) =>
        webview(info.label)
          .setZoom(level)
          .catch((error) => log.error(`Failed to set zoom on webview: ${errorText(error)}`))
      )
    );
    try {
      await invoke('show_zoom_indicator', { zoomLevel: level });
    } catch (error) {
      void log.warn(`Could not show zoom indicator: ${errorText(error)}`);
    }
    appliedCallback?.();
  } catch (error) {
    void log.error(`Error in applyZoomToAll: ${errorText(error)}`);
  }
}

export async function setZoomLevel(level: number): Promise<void> {
  await started;
  const clamped = clampZoom(level);
  zoomState.level = clamped;
  await applyZoomToAll(clamped);
  if (!isDesktopShell()) return;
  try {
    await emit('zoom-level-changed', { zoomLevel: clamped, sourceWindow: currentLabels().windowLabel });
  } catch (error) {
    void log.warn(`Error emitting zoom event: ${errorText(error)}`);
  }
  clearTimeout(persistTimer);
  persistTimer = setTimeout(() => {
    persistTimer = undefined;
    void persistZoomLevel(clamped);
  }, ZOOM_PERSIST_DELAY_MS);
}

async function persistZoomLevel(level: number): Promise<void> {
  try {
    const config = await getOrInitializeAppConfig();
    await saveConfig({ ...config, zoomLevel: level });
  } catch (error) {
    void log.error(`Failed to persist zoom level: ${errorText(error)}`);
  }
}

// Stops the store at the end of the page context; a pending save is dropped.
export function cleanupZoom(): void {
  clearTimeout(persistTimer);
  persistTimer = undefined;
  const unlisten = unlistenZoomChanged;
  unlistenZoomChanged = undefined;
  appliedCallback = undefined;
  unlisten?.().catch(() => undefined);
}
