import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import type { AppConfig } from '$lib/types';

describe('zoom store', () => {
  let fake: FakeBridge;
  let saved: AppConfig;
  let zoom: typeof import('./zoom.svelte');

  async function start(config: Partial<AppConfig> = {}, windowLabel = 'main') {
    vi.resetModules();
    saved = { ...getDefaultConfig(), ...config };
    fake = installFakeBridge({ windowLabel });
    fake
      .handle('get_app_config', () => ({ ...saved }))
      .handle('update_app_config', (args) => {
        saved = args.config as AppConfig;
        return null;
      })
      .handle('plugin:webview|get_all_webviews', () => [{ label: 'main' }, { label: 'tab_1' }])
      .handle('plugin:webview|set_webview_zoom', () => null)
      .handle('show_zoom_indicator', () => null)
      .handle('plugin:log|log', () => null);
    zoom = await import('./zoom.svelte');
    await zoom.startZoom();
    // Timers are faked only once the module has loaded, so that loading cannot wait on them.
    vi.useFakeTimers();
  }

  beforeAll(async () => {
    await import('./zoom.svelte');
  });

  afterEach(async () => {
    zoom.cleanupZoom();
    await flushPromises();
    fake.uninstall();
    vi.useRealTimers();
  });

  it('reads nothing and follows nothing until its page starts it', async () => {
    vi.resetModules();
    fake = installFakeBridge();
    fake.handle('get_app_config', () => ({ ...getDefaultConfig(), zoomLevel: 1.2 }));
    zoom = await import('./zoom.svelte');
    await flushPromises();
    expect(fake.calls).toEqual([]);
    expect(zoom.zoomState.level).toBe(1);
    fake
      .handle('plugin:webview|get_all_webviews', () => [])
      .handle('show_zoom_indicator', () => null);
    await Promise.all([zoom.startZoom(), zoom.startZoom()]);
    expect(fake.callsOf('get_app_config')).toHaveLength(1);
    expect(fake.listenerCount('zoom-level-changed')).toBe(1);
    expect(zoom.zoomState.level).toBe(1.2);
  });

  it('applies the saved level at start-up without clamping it', async () => {
    await start({ zoomLevel: 2 });
    expect(zoom.zoomState.level).toBe(2);
    expect(fake.callsOf('plugin:webview|set_webview_zoom')).toEqual([
      { label: 'main', value: 2 },
      { label: 'tab_1', value: 2 }
    ]);
    expect(fake.callsOf('show_zoom_indicator')).toEqual([{ zoomLevel: 2 }]);
  });

  it.each([
    [2, 1.5],
    [0.3, 0.5],
    [1.2, 1.2]
  ])('setZoomLevel(%s) applies and saves %s', async (requested, expected) => {
    await start();
    await zoom.setZoomLevel(requested);
    expect(zoom.zoomState.level).toBe(expected);
    expect(fake.callsOf('plugin:webview|set_webview_zoom').at(-1)).toEqual({ label: 'tab_1', value: expected });
    await vi.advanceTimersByTimeAsync(400);
    expect(saved.zoomLevel).toBe(expected);
  });

  it('ends at 1.5 after ten steps of 0.1 from 1', async () => {
    await start();
    for (let i = 0; i < 10; i++) await zoom.setZoomLevel(zoom.zoomState.level + 0.1);
    expect(zoom.zoomState.level).toBe(1.5);
  });

  it.each([
    [1, -0.1, [0.9, 0.8, 0.7, 0.6, 0.5, 0.5]],
    [1, 0.1, [1.1, 1.2, 1.3, 1.4, 1.5, 1.5]],
    [0.7, -0.1, [0.6, 0.5, 0.5]]
  ])('steps from %s by %s in whole tenths, in the store and in the file', async (from, step, expected) => {
    await start({ zoomLevel: from });
    const levels: number[] = [];
    for (const _ of expected) {
      await zoom.setZoomLevel(zoom.zoomState.level + step);
      levels.push(zoom.zoomState.level);
    }
    expect(levels).toEqual(expected);
    await vi.advanceTimersByTimeAsync(400);
    expect(saved.zoomLevel).toBe(expected.at(-1));
  });

  it('saves a run of changes once, 400 ms after the last, with the last level', async () => {
    await start({ theme: 'dark' });
    for (const level of [1.1, 1.2, 1.3]) {
      await zoom.setZoomLevel(level);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(fake.callsOf('update_app_config')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(299);
    expect(fake.callsOf('update_app_config')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    // The write starts from the current record, so other fields survive.
    expect(fake.callsOf('update_app_config')).toEqual([{ config: { ...getDefaultConfig(), theme: 'dark', zoomLevel: 1.3 } }]);
  });

  it('tells the other windows, which apply without saving or answering', async () => {
    await start();
    await zoom.setZoomLevel(1.2);
    expect(fake.emitted).toEqual([{ event: 'zoom-level-changed', payload: { zoomLevel: 1.2, sourceWindow: 'main' } }]);

    fake.fire('zoom-level-changed', { zoomLevel: 0.8, sourceWindow: 'settings' });
    await flushPromises();
    expect(zoom.zoomState.level).toBe(0.8);
    await vi.advanceTimersByTimeAsync(1000);
    // Only the own change of 1.2 was saved or broadcast.
    expect(fake.callsOf('update_app_config')).toEqual([{ config: { ...getDefaultConfig(), zoomLevel: 1.2 } }]);
    expect(fake.emitted).toHaveLength(1);
  });

  it('saves a pending change at once at cleanup, and stops following other windows', async () => {
    await start();
    await zoom.setZoomLevel(1.4);
    await vi.advanceTimersByTimeAsync(100);
    zoom.cleanupZoom();
    await flushPromises();
    expect(saved.zoomLevel).toBe(1.4);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('update_app_config')).toHaveLength(1);
    expect(fake.listenerCount('zoom-level-changed')).toBe(0);
    expect(fake.listenerCount('velk://close-requested')).toBe(0);
  });

  it('saves a pending change before its window closes', async () => {
    await start();
    fake.handle('plugin:window|destroy', () => {
      // The level must be saved by the time the window goes.
      expect(saved.zoomLevel).toBe(1.3);
      return null;
    });
    await zoom.setZoomLevel(1.3);
    fake.fire('velk://close-requested');
    await flushPromises(20);
    expect(fake.callsOf('plugin:window|destroy')).toEqual([{ label: 'main' }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('update_app_config')).toHaveLength(1);
  });

  it('closes its window at once when nothing waits to be saved', async () => {
    await start();
    fake.handle('plugin:window|destroy', () => null);
    fake.fire('velk://close-requested');
    await flushPromises();
    expect(fake.callsOf('plugin:window|destroy')).toEqual([{ label: 'main' }]);
    expect(fake.callsOf('update_app_config')).toEqual([]);
  });

  it('writes nothing when the current settings cannot be read', async () => {
    await start();
    fake.fail('get_app_config', 'settings state unavailable');
    await zoom.setZoomLevel(1.2);
    await vi.advanceTimersByTimeAsync(400);
    await flushPromises();
    expect(fake.callsOf('update_app_config')).toEqual([]);
    expect(zoom.zoomState.level).toBe(1.2);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toContain(
      'Failed to persist zoom level: settings state unavailable'
    );
  });

  it('keeps zooming the other web views when one refuses, and runs the applied callback', async () => {
    await start();
    fake.handle('plugin:webview|set_webview_zoom', (args) =>
      args.label === 'main' ? Promise.reject('Webview not found: main') : null
    );
    const applied = vi.fn();
    zoom.onZoomApplied(applied);
    await zoom.applyZoomToAll(1.1);
    await flushPromises();
    expect(fake.callsOf('plugin:webview|set_webview_zoom').at(-1)).toEqual({ label: 'tab_1', value: 1.1 });
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toContain(
      'Failed to set zoom on webview: Webview not found: main'
    );
    expect(applied).toHaveBeenCalledOnce();
  });

  it('logs a failed save and keeps the level applied', async () => {
    await start();
    fake.fail('update_app_config', 'Failed to write config file: disk full');
    await zoom.setZoomLevel(0.7);
    await vi.advanceTimersByTimeAsync(400);
    await flushPromises();
    expect(zoom.zoomState.level).toBe(0.7);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toContain(
      'Failed to persist zoom level: Failed to write config file: disk full'
    );
  });
});
