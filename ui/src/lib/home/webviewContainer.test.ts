import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, installFakeBridge } from '$lib/bridge/testing';
import type { Rendered } from '$lib/testing/render';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';

const tab = (id: string, active: boolean, right = false, window_id = 'main') => makeTab(id, window_id, active, right);

describe('tab web-view container', () => {
  let fake: FakeBridge;
  let view: Rendered;
  let store: typeof import('$lib/stores/tabs.svelte');
  let size: { width: number; height: number };
  let webviews: Set<string>;

  // What happened to each web view, in order, as "command label [value]".
  const ops = () =>
    fake.calls
      .filter((c) => c.cmd.startsWith('plugin:webview|') || ['create_tab_webview', 'show_webview', 'refresh_webview'].includes(c.cmd))
      .filter((c) => c.cmd !== 'plugin:webview|get_all_webviews')
      .map((c) => {
        const name = c.cmd.replace('plugin:webview|', '');
        const label = (c.args.label ?? c.args.tabId ?? c.args.webviewId) as string;
        if (name === 'create_tab_webview') return `create ${label} ${c.args.x},${c.args.y} ${c.args.width}x${c.args.height}`;
        const value = c.args.value as Record<string, number> | number | undefined;
        if (value && typeof value === 'object') return `${name} ${label} ${Object.values(value).join(',')}`;
        return `${name} ${label}`;
      });

  async function mount(tabs: TabConfig[], options: { dpr?: number; split?: boolean } = {}) {
    (window as { devicePixelRatio: number }).devicePixelRatio = options.dpr ?? 1;
    store = await import('$lib/stores/tabs.svelte');
    store.tabStore.tabs = tabs;
    store.splitViewState.enabled = options.split ?? false;
    await store.initTabListeners('main');
    const { render } = await import('$lib/testing/render');
    const { default: WebviewContainer } = await import('./WebviewContainer.svelte');
    view = render(WebviewContainer);
    await view.idle();
  }

  beforeEach(() => {
    vi.resetModules();
    size = { width: 1440, height: 900 };
    webviews = new Set();
    fake = installFakeBridge();
    fake
      .handle('plugin:log|log', () => null)
      .fail('get_app_config', 'not in this test')
      .handle('plugin:window|inner_size', () => size)
      .handle('create_tab_webview', (args) => {
        webviews.add(args.tabId as string);
        return null;
      })
      .handle('plugin:webview|get_all_webviews', () => [...webviews].map((label) => ({ label, windowLabel: 'main' })))
      .handle('show_webview', () => null)
      .handle('refresh_webview', () => null);
    for (const op of ['set_webview_position', 'set_webview_size', 'set_webview_zoom', 'webview_show', 'webview_hide', 'webview_close']) {
      fake.handle(`plugin:webview|${op}`, () => null);
    }
  });

  afterEach(() => {
    view?.destroy();
    fake.uninstall();
    vi.useRealTimers();
  });

  it('creates the active tab\'s web view over the full width, then places and shows it', async () => {
    await mount([tab('a', true), tab('b', false)]);
    expect(ops()).toEqual([
      'create a 0,40 1440x860',
      'set_webview_zoom a',
      // Placed once for the new window size and once as it is shown.
      'set_webview_position a 0,40',
      'set_webview_position a 0,40',
      'set_webview_size a 1440,860',
      'set_webview_size a 1440,860',
      'webview_show a',
      'show_webview a'
    ]);
  });

  it.each([
    // dpr, left create, right create, right place
    [1, 'create l 0,40 718x860', 'create r 722,40 718x860', 'set_webview_position r 722,40'],
    [1.5, 'create l 0,40 718x840', 'create r 481.3333333333333,40 718x840', 'set_webview_position r 722,60']
  ])('places split panes at dpr %s', async (dpr, left, right, placed) => {
    await mount([tab('l', true), tab('r', true, true)], { dpr, split: true });
    expect(ops()).toContain(left);
    expect(ops()).toContain(right);
    expect(ops()).toContain(placed);
    expect(view.find('.splitter')?.getAttribute('style')).toBe('width: 4px; left: calc(50% - 2px);');
  });

  it('a zoomed window keeps its panes below the zoomed title bar', async () => {
    fake.handle('show_zoom_indicator', () => null);
    await mount([tab('a', true)]);
    const zoom = await import('$lib/stores/zoom.svelte');
    await zoom.setZoomLevel(1.25);
    await view.idle();
    expect(ops().slice(-2)).toEqual(['set_webview_position a 0,50', 'set_webview_size a 1440,850']);
  });

  it('switching tabs hides the previous web view and shows the other without creating it again', async () => {
    // The last show or hide of each web view.
    const visibility = () => {
      const last: Record<string, string> = {};
      for (const op of ops()) {
        const [name, label] = op.split(' ');
        if (name === 'webview_show' || name === 'webview_hide') last[label] = name.replace('webview_', '');
      }
      return last;
    };
    await mount([tab('a', true), tab('b', false)]);
    await store.setActiveTab('b').catch(() => undefined);
    await view.idle();
    expect(visibility()).toEqual({ a: 'hide', b: 'show' });
    await store.setActiveTab('a').catch(() => undefined);
    await view.idle();
    expect(visibility()).toEqual({ a: 'show', b: 'hide' });
    expect(ops().filter((op) => op.startsWith('create'))).toEqual(['create a 0,40 1440x860', 'create b 0,40 1440x860']);
  });

  it('a tab that is never active never gets a web view; a closed tab closes its own', async () => {
    await mount([tab('a', true), tab('b', false)]);
    fake.fire('tab-closed', 'b');
    fake.fire('tab-closed', 'a');
    await view.idle();
    expect(ops().filter((op) => op.startsWith('create') || op.startsWith('webview_close'))).toEqual(['create a 0,40 1440x860', 'webview_close a']);
  });

  it('forgets a tab that moved to another window without closing its web view', async () => {
    await mount([tab('a', true), tab('b', false)]);
    fake.fire('tab-window-changed', { tabId: 'a', newWindowId: 'detached_1' });
    await view.idle();
    view.destroy();
    expect(ops().filter((op) => op.startsWith('webview_close'))).toEqual([]);
  });

  it('closes every web view it holds when it goes away', async () => {
    await mount([tab('a', true)]);
    view.destroy();
    expect(ops().filter((op) => op.startsWith('webview_close'))).toEqual(['webview_close a']);
  });

  it('reloads only the visible tabs on "refresh-webviews"', async () => {
    await mount([tab('l1', false), tab('l2', true), tab('r', true, true)], { split: true });
    fake.fire('refresh-webviews', null);
    await view.idle();
    expect(fake.callsOf('refresh_webview')).toEqual([{ webviewId: 'l2' }, { webviewId: 'r' }]);
  });

  it('lets a tab shown before the first size reading wait for it without an error', async () => {
    await mount([tab('a', true)]);
    const logged = fake.callsOf('plugin:log|log').map((a) => a.message as string);
    expect(logged.filter((message) => message.includes('Invalid window dimensions')).join('; ')).toBe('');
    expect(ops()).toContain('create a 0,40 1440x860');
  });

  it('waits for a valid window size, reading it every 100 ms', async () => {
    size = { width: 0, height: 0 };
    vi.useFakeTimers();
    await mount([tab('a', true)]);
    const logged = () => fake.callsOf('plugin:log|log').map((a) => a.message as string);
    expect(logged()).toContain('Invalid window dimensions: 0x0');
    expect(logged()).toContain('Invalid window dimensions for tab a: width=0, height=0');
    await vi.advanceTimersByTimeAsync(250);
    size = { width: 800, height: 600 };
    await vi.advanceTimersByTimeAsync(100);
    await view.idle();
    expect(ops()).toContain('create a 0,40 800x560');
    const reads = fake.callsOf('plugin:window|inner_size').length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.callsOf('plugin:window|inner_size').length).toBe(reads);
  });

  it('ignores a tab sign-in redirect of another window', async () => {
    fake.handle('plugin:opener|open_url', () => null);
    await mount([tab('a', true), tab('x', true, false, 'detached_1')]);
    const state = { originalAuthorizeUrl: '', desktopAuthorizeUrl: '', originalRedirectUri: '', desktopRedirectUri: '' };
    fake.fire('tab-external-redirect', { tabId: 'x', modifiedUrl: 'https://login.example/a', state });
    fake.fire('tab-external-redirect', { tabId: 'a', modifiedUrl: 'https://login.example/b', state });
    await view.idle();
    expect(fake.callsOf('plugin:opener|open_url').map((a) => a.url)).toEqual(['https://login.example/b']);
  });

  it("follows only the deep link that answers the tab's own sign-in, and logs it without its code and state", async () => {
    fake
      .handle('plugin:opener|open_url', () => null)
      .handle('plugin:window|set_focus', () => null)
      .handle('plugin:window|unminimize', () => null)
      .handle('navigate_tab_callback', () => null);
    await mount([tab('a', true)]);
    const state = {
      originalAuthorizeUrl: 'https://sts.velkcloud.example/connect/authorize?client_id=c&state=s1',
      desktopAuthorizeUrl: 'https://sts.velkcloud.example/connect/authorize?client_id=c&state=s1',
      originalRedirectUri: 'https://app.velk.example/signin-oidc',
      desktopRedirectUri: 'velk-qv-desktop://app.velk.example/signin-oidc'
    };
    fake.fire('tab-external-redirect', { tabId: 'a', modifiedUrl: 'https://sts.velkcloud.example/connect/authorize', state });
    await view.idle();
    const link = (query: string) => `velk-qv-desktop://app.velk.example/signin-oidc${query}`;
    // Stray and forged answers: another state, none at all, no query.
    for (const query of ['?code=made-up&state=s2', '?code=made-up', '']) {
      fake.fire('deep-link://new-url', [link(query)]);
      await view.idle();
    }
    expect(fake.callsOf('navigate_tab_callback')).toEqual([]);
    fake.fire('deep-link://new-url', [link('?code=c0de&state=s1')]);
    await view.idle();
    expect(fake.callsOf('navigate_tab_callback')).toEqual([
      { tabId: 'a', callbackUrl: 'https://app.velk.example/signin-oidc?code=c0de&state=s1' }
    ]);
    const logged = fake.callsOf('plugin:log|log').map((a) => a.message as string);
    expect(logged).toContain(`[WebviewContainer] Deep link received: ["${link('?code=…&state=…')}"]`);
    expect(logged.filter((line) => line.includes('c0de') || line.includes('s1'))).toEqual([]);
  });
});
