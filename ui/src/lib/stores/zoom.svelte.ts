// The zoom level of the application. Every window keeps its own copy; the window that
// changes the level applies it to every web view, tells the other windows through
// "zoom-level-changed" and saves it, debounced, in the settings. A change still waiting
// for its save is saved at once when the page ends or its window is asked to close. The
// store does nothing until its page starts it.

import {
  Listeners,
  commands,
  currentLabels,
  emitEvent,
  errorText,
  getAllWebviews,
  getCurrentWindow,
  isDesktopShell,
  log,
  onEvent,
  webview
} from '$lib/bridge';
import { changeAppConfig, getOrInitializeAppConfig } from '$lib/services/config';
import { MAX_ZOOM, MIN_ZOOM } from '$lib/services/constants';

export const ZOOM_PERSIST_DELAY_MS = 400;

export const zoomState = $state({ level: 1 });

// The level waiting for its save, and the timer that will save it.
let pending: { level: number; timer: ReturnType<typeof setTimeout> } | undefined;
let listeners = new Listeners();
let started: Promise<void> | undefined;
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
  const ownLabel = currentLabels().windowLabel;
  try {
    listeners.keep(
      await onEvent('zoom-level-changed', (payload) => {
        // Only the source window saves and broadcasts, so receivers cannot echo.
        if (payload.sourceWindow === ownLabel) return;
        zoomState.level = payload.zoomLevel;
        void applyZoomToAll(payload.zoomLevel);
      })
    );
  } catch (error) {
    void log.warn(`Failed to setup zoom level listener: ${errorText(error)}`);
  }
  try {
    // Saved before the window goes; the request itself is not refused here.
    listeners.keep(await getCurrentWindow().onCloseRequested(() => flushZoomLevel()));
  } catch (error) {
    void log.warn(`Failed to follow close requests for the zoom level: ${errorText(error)}`);
  }
}

// Starts the store once per page context: the saved level applied, the other windows'
// changes and this window's close request followed. Resolves when that is done.
export function startZoom(): Promise<void> {
  started ??= startUp();
  return started;
}

export function onZoomApplied(callback: () => void): void {
  appliedCallback = callback;
}

// A step of 0.1 in binary floating point drifts (0.6 - 0.1 is 0.49999999999999994), and the
// drift would reach the settings file and every comparison with the bounds: levels are
// kept to thousandths, so that steps from a tenth land on exact tenths.
export function clampZoom(level: number): number {
  const exact = Math.round(level * 1000) / 1000;
  return Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, exact));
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
      await commands.showZoomIndicator(level);
    } catch (error) {
      void log.warn(`Could not show zoom indicator: ${errorText(error)}`);
    }
    appliedCallback?.();
  } catch (error) {
    void log.error(`Error in applyZoomToAll: ${errorText(error)}`);
  }
}

export async function setZoomLevel(level: number): Promise<void> {
  await startZoom();
  const clamped = clampZoom(level);
  zoomState.level = clamped;
  await applyZoomToAll(clamped);
  if (!isDesktopShell()) return;
  try {
    await emitEvent('zoom-level-changed', { zoomLevel: clamped, sourceWindow: currentLabels().windowLabel });
  } catch (error) {
    void log.warn(`Error emitting zoom event: ${errorText(error)}`);
  }
  if (pending) clearTimeout(pending.timer);
  pending = { level: clamped, timer: setTimeout(() => void flushZoomLevel(), ZOOM_PERSIST_DELAY_MS) };
}

// Saves the level that waits for its save now, if there is one.
export function flushZoomLevel(): Promise<void> {
  if (!pending) return Promise.resolve();
  const { level, timer } = pending;
  clearTimeout(timer);
  pending = undefined;
  return persistZoomLevel(level);
}

async function persistZoomLevel(level: number): Promise<void> {
  try {
    await changeAppConfig({ zoomLevel: level });
  } catch (error) {
    void log.error(`Failed to persist zoom level: ${errorText(error)}`);
  }
}

// Stops the store at the end of the page context. A change still waiting for its save is
// saved now rather than dropped.
export function cleanupZoom(): void {
  void flushZoomLevel();
  listeners.stop();
  listeners = new Listeners();
  appliedCallback = undefined;
}
