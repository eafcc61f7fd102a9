import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';
import { reduceTabEvent, type TabEventArgs, type TabEventName } from './tabEvents';

const tab = makeTab;

// main: left a (active), b; right r (active); detached_1: d (active).
const start = (): TabConfig[] => [tab('a', 'main', true), tab('b'), tab('r', 'main', true, true), tab('d', 'detached_1', true)];
const summary = (tabs: TabConfig[]) =>
  tabs.map((t) => `${t.id}@${t.window_id}${t.is_right_pane ? '/R' : ''}${t.active ? '*' : ''}`);

// Loading the modules once up front keeps the per-test fresh loads quick.
beforeAll(async () => {
  await import('./tabs.svelte');
});

describe('tab event reducer', () => {
  const cases: [string, TabEventName, unknown, string[]][] = [
    ['tab-opened clears the active flags of its pane and appends', 'tab-opened', tab('c', 'main', true),
      ['a@main', 'b@main', 'r@main/R*', 'd@detached_1*', 'c@main*']],
    ['tab-opened in another window leaves this window alone', 'tab-opened', tab('e', 'detached_2', true),
      ['a@main*', 'b@main', 'r@main/R*', 'd@detached_1*', 'e@detached_2*']],
    ['tab-opened with a known id replaces its entry', 'tab-opened', tab('b', 'main', true),
      ['a@main', 'r@main/R*', 'd@detached_1*', 'b@main*']],
    ['tab-opened after tab-window-changed lists the tab once, in its new window', 'tab-opened', tab('d', 'main', true),
      ['a@main', 'b@main', 'r@main/R*', 'd@main*']],
    ['tab-opened with a null pane counts as left', 'tab-opened', tab('n', 'main', true, null),
      ['a@main', 'b@main', 'r@main/R*', 'd@detached_1*', 'n@main*']],
    ['tab-window-changed moves the tab', 'tab-window-changed', { tabId: 'd', newWindowId: 'main' },
      ['a@main*', 'b@main', 'r@main/R*', 'd@main*']],
    ['tab-closed removes the tab', 'tab-closed', 'b', ['a@main*', 'r@main/R*', 'd@detached_1*']],
    ['tab-closed of an unknown id changes nothing', 'tab-closed', 'zz', summary(start())],
    ['tab-detached removes the tab', 'tab-detached', { tabId: 'a', newWindowId: 'detached_3' },
      ['b@main', 'r@main/R*', 'd@detached_1*']],
    ['tab-activated switches within the tab\'s pane only', 'tab-activated', { tabId: 'b' },
      ['a@main', 'b@main*', 'r@main/R*', 'd@detached_1*']],
    ['tab-activated of an unknown id changes nothing', 'tab-activated', { tabId: 'zz' }, summary(start())],
    ['tab-attached changes nothing', 'tab-attached', {}, summary(start())],
    ['tabs-reordered replaces the pane and appends the list', 'tabs-reordered', [tab('b'), tab('a', 'main', true)],
      ['r@main/R*', 'd@detached_1*', 'b@main', 'a@main*']],
    ['tabs-reordered with an empty list changes nothing', 'tabs-reordered', [], summary(start())],
    ['tabs-updated replaces both panes of the window', 'tabs-updated', [tab('a', 'main', true), tab('r', 'main', true)],
      ['d@detached_1*', 'a@main*', 'r@main*']],
    ['tabs-updated with an empty list changes nothing', 'tabs-updated', [], summary(start())],
    ['tab-moved-to-pane copies the tab and clears the target pane', 'tab-moved-to-pane',
      { tab_id: 'b', window_id: 'main', is_right_pane: true, tab: tab('b', 'main', true, true) },
      ['a@main*', 'b@main/R*', 'r@main/R', 'd@detached_1*']],
    ['tab-moved-to-pane of an unknown id changes nothing', 'tab-moved-to-pane',
      { tab_id: 'zz', window_id: 'main', is_right_pane: true, tab: tab('zz', 'main', true, true) }, summary(start())]
  ];

  it.each(cases)('%s', (_name, event, payload, expected) => {
    expect(summary(reduceTabEvent(start(), ...([event, payload] as TabEventArgs)))).toEqual(expected);
  });

  it.each([
    ['tab-url-updated', { tabId: 'a', currentUrl: 'https://app.velk.example/x' }, { current_url: 'https://app.velk.example/x' }],
    ['tab-title-updated', { window_id: 'main', tab_id: 'a', title: 'Facturen' }, { title: 'Facturen' }]
  ] as const)('%s updates one field of the tab', (event, payload, change) => {
    const next = reduceTabEvent(start(), ...([event, payload] as TabEventArgs));
    expect(next[0]).toEqual({ ...start()[0], ...change });
    expect(next.slice(1)).toEqual(start().slice(1));
  });
});

describe('tab store', () => {
  let fake: FakeBridge;
  let store: typeof import('./tabs.svelte');

  async function load(windowLabel = 'main') {
    vi.resetModules();
    fake = installFakeBridge({ windowLabel });
    fake.handle('plugin:log|log', () => null);
    store = await import('./tabs.svelte');
  }

  afterEach(() => fake.uninstall());

  it('follows tab events and the split-view events of its own window', async () => {
    await load();
    await store.initTabListeners('main');
    await store.initTabListeners('main');
    expect(fake.listenerCount('tab-opened')).toBe(1);

    fake.fire('tab-opened', tab('a', 'main', true));
    fake.fire('split-view-enabled', { window_id: 'detached_1', split_view: true });
    expect(store.splitViewState.enabled).toBe(false);
    fake.fire('split-view-enabled', { window_id: 'main', split_view: true });
    expect(store.splitViewState.enabled).toBe(true);
    fake.fire('split-view-disabled', { window_id: 'main', split_view: false, reason: 'right_empty' });

    expect(summary(store.tabStore.tabs)).toEqual(['a@main*']);
    expect(store.splitViewState.enabled).toBe(false);
  });

  it('refuses a second new tab while one is being opened, and lets the first through', async () => {
    await load();
    let release!: () => void;
    fake.handle('open_tab', () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const first = store.addTab('main', 'https://app.velk.example/a', 'A');
    const second = store.addTab('main', 'https://app.velk.example/b', 'B');
    await expect(second).rejects.toMatchObject({
      name: 'TabOperationInProgressError',
      message: 'Tab operation already in progress. Please wait.'
    });
    await flushPromises();
    release();
    await expect(first).resolves.toMatchObject({ title: 'A', url: 'https://app.velk.example/a', is_right_pane: false });
    expect(fake.callsOf('open_tab')).toHaveLength(1);
    // The guard is free again after the operation.
    fake.handle('open_tab', () => null);
    await expect(store.addTabRight('main', 'https://app.velk.example/c')).resolves.toMatchObject({ is_right_pane: true });
  });

  it('opens nothing without an address anywhere, and says so', async () => {
    await load();
    fake.handle('get_app_config', () => ({ lastOpenedUrl: null, environmentUrl: null }));
    await store.addNewTabHelper('main');
    await flushPromises();
    expect(fake.callsOf('open_tab')).toEqual([]);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toContain(
      '[addNewTabHelper] No URL available (both lastOpenedUrl and environmentUrl are null)'
    );
  });

  it('activates a tab locally first and keeps it when the native side refuses', async () => {
    await load();
    store.tabStore.tabs = start();
    fake.fail('set_focused_webview', 'x').fail('set_active_tab', 'Tab not found: b');
    await store.setActiveTab('b');
    await flushPromises();
    expect(summary(store.tabStore.tabs)).toEqual(['a@main', 'b@main*', 'r@main/R*', 'd@detached_1*']);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toEqual([
      'Failed to set focused webview in backend: x',
      'Failed to set active tab in backend: Tab not found: b'
    ]);
  });
});
