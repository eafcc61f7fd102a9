import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import type { TabConfig } from '$lib/types';

// The theme watcher's own behaviour is not under test here; its setter is recorded.
const setMode = vi.hoisted(() => vi.fn());
vi.mock('mode-watcher', () => ({ setMode }));

function answerZoomStartUp(fake: FakeBridge) {
  fake.handle('plugin:webview|get_all_webviews', () => []).handle('show_zoom_indicator', () => null);
}

// Loading the modules once up front keeps the per-test fresh loads quick.
beforeAll(async () => {
  await import('./rootLayout');
});

describe('root layout in the main window', () => {
  let fake: FakeBridge;
  let stop: () => void;
  const navigate = vi.fn();

  beforeEach(async () => {
    vi.resetModules();
    navigate.mockReset();
    fake = installFakeBridge({ windowLabel: 'main' });
    fake
      .handle('get_app_config', () => getDefaultConfig())
      .handle('plugin:log|log', () => null)
      .handle('plugin:updater|check', () => null)
      .handle('plugin:opener|open_url', () => null)
      .handle('open_tab', () => null);
    answerZoomStartUp(fake);
    const { startRootLayout } = await import('./rootLayout');
    stop = startRootLayout({ navigate });
    await flushPromises(40);
  });

  afterEach(() => {
    stop();
    fake.uninstall();
  });

  it('applies the saved mode, checks for updates and follows the navigation events', () => {
    expect(setMode).toHaveBeenLastCalledWith('system');
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    fake.fire('navigate-to-login');
    fake.fire('navigate-to-welcome');
    expect(navigate.mock.calls).toEqual([['/login'], ['/welcome']]);
  });

  it('blocks the context menu', () => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each([
    ['a URL, titled with its host', 'https://app.velk.example:8443/x', 'app.velk.example:8443', []],
    ['a non-URL, titled with the new-tab text', 'boekhouding', 'components.tabbar.newtab', ['Invalid URL for new tab: boekhouding']]
  ])('opens a new tab for %s', async (_name, address, title, errors) => {
    fake.fire('open-new-tab', address);
    await flushPromises();
    const [{ tabConfig }] = fake.callsOf('open_tab') as { tabConfig: TabConfig }[];
    expect(tabConfig).toMatchObject({ url: address, title, window_id: 'main', is_right_pane: false });
    const logged = fake.callsOf('plugin:log|log').filter((a) => a.level === 5).map((a) => a.message);
    expect(logged).toEqual(errors);
  });

  it('ignores empty addresses and opens external ones in the browser', async () => {
    fake.fire('open-new-tab', '');
    fake.fire('open-external-url', '');
    fake.fire('open-external-url', 'https://elsewhere.example/');
    await flushPromises();
    expect(fake.callsOf('open_tab')).toEqual([]);
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://elsewhere.example/' }]);
  });

  it('removes its listeners at teardown', async () => {
    stop();
    await flushPromises();
    for (const event of ['navigate-to-login', 'navigate-to-welcome', 'open-external-url', 'open-new-tab']) {
      expect(fake.listenerCount(event)).toBe(0);
    }
  });
});

describe('root layout in another window', () => {
  it('neither checks for updates nor listens for the main-window events', async () => {
    vi.resetModules();
    const fake = installFakeBridge({ windowLabel: 'settings' });
    fake.handle('get_app_config', () => getDefaultConfig()).handle('plugin:log|log', () => null);
    answerZoomStartUp(fake);
    const { startRootLayout } = await import('./rootLayout');
    const stop = startRootLayout({ navigate: vi.fn() });
    await flushPromises(40);
    expect(fake.callsOf('plugin:updater|check')).toEqual([]);
    expect(fake.listenerCount('open-new-tab')).toBe(0);
    stop();
    fake.uninstall();
  });
});
