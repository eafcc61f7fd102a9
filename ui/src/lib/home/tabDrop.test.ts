import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, installFakeBridge } from '$lib/bridge/testing';
import type { TabConfig } from '$lib/types';

const detachedTab: TabConfig = {
  id: 'tab_5',
  title: 'Facturen',
  url: 'https://app.velk.example/facturen',
  current_url: 'https://app.velk.example/facturen',
  active: true,
  window_id: 'detached_1',
  is_right_pane: false
};

const drop = (data: unknown) => JSON.stringify(data);

describe('tab dropped onto a tab bar', () => {
  let fake: FakeBridge;
  let dropTab: typeof import('./tabDrop').dropTab;

  const commandsSent = () => fake.calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => c.cmd);
  const logged = () => fake.callsOf('plugin:log|log').map((a) => a.message as string);

  beforeEach(async () => {
    vi.resetModules();
    fake = installFakeBridge();
    fake
      .handle('plugin:log|log', () => null)
      .handle('get_current_url', () => 'https://app.velk.example/facturen')
      .handle('attach_tab', () => null)
      .handle('show_notification', () => null)
      .handle('get_window_layout', () => ({ tabs: [], split_view: false, right_tabs: null }));
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    tabStore.tabs = [{ ...detachedTab }];
    ({ dropTab } = await import('./tabDrop'));
  });

  afterEach(() => fake.uninstall());

  it('attaches the tab as the store holds it, in this bar\'s pane at the drop position', async () => {
    // The dragged text claims another address and title; only its id counts.
    const forged = { ...detachedTab, url: 'https://evil.example/', title: 'Forged' };
    await dropTab(drop({ tab: forged, sourceWindowId: 'detached_1' }), { windowLabel: 'main', rightPane: true, position: 2 });
    expect(fake.callsOf('get_current_url')).toEqual([{ windowId: 'detached_1', tabId: 'tab_5' }]);
    expect(fake.callsOf('attach_tab')).toEqual([
      {
        detachedWindowId: 'detached_1',
        targetWindowId: 'main',
        tabConfig: { ...detachedTab, is_right_pane: true },
        position: 2
      }
    ]);
  });

  it('takes the record from the window layout when this page has not seen the tab', async () => {
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    tabStore.tabs = [];
    fake.handle('get_window_layout', () => ({ tabs: [detachedTab], split_view: false, right_tabs: null }));
    await dropTab(drop({ tab: { id: 'tab_5' }, sourceWindowId: 'detached_1' }), { windowLabel: 'main', rightPane: false, position: 0 });
    expect(fake.callsOf('attach_tab')[0]?.tabConfig).toEqual({ ...detachedTab, is_right_pane: false });
  });

  it.each([
    ['no data', '', [], null],
    ['a drop from this window', drop({ tab: detachedTab, sourceWindowId: 'main' }), [], null],
    ['text that is not JSON', '{tab', [], '[TabContainer] Failed to handle tabbar drop: '],
    ['data without a tab id', drop({ tab: {}, sourceWindowId: 'detached_1' }), [], 'names no tab'],
    ['a source that is not a detached window', drop({ tab: detachedTab, sourceWindowId: 'settings' }), [], 'not a detached window: settings'],
    ['a tab that the source does not hold', drop({ tab: { id: 'tab_9' }, sourceWindowId: 'detached_1' }), ['get_window_layout'], 'Tab tab_9 is not in window detached_1']
  ])('does not attach: %s', async (_name, raw, sent, logLine) => {
    await dropTab(raw, { windowLabel: 'main', rightPane: false, position: 0 });
    expect(commandsSent()).toEqual(sent);
    if (logLine) expect(logged().some((line) => line.startsWith('[TabContainer] Failed to handle tabbar drop: ') && line.includes(logLine))).toBe(true);
    else expect(logged()).toEqual([]);
  });

  it('refuses a restricted page: notification and the warning event for the detached window', async () => {
    fake.handle('get_current_url', () => 'https://app.velk.example/inputverkoopfactuur/3');
    await dropTab(drop({ tab: detachedTab, sourceWindowId: 'detached_1' }), { windowLabel: 'main', rightPane: false, position: 0 });
    expect(commandsSent()).toEqual(['get_current_url', 'show_notification']);
    expect(fake.emitted).toEqual([{ event: 'show-restricted-tab-warning', payload: { tabId: 'tab_5' } }]);
    expect(logged()).toContain('[TabContainer] Preventing attachment - showing notification and warning');
  });

  it('logs a refused attach', async () => {
    fake.fail('attach_tab', 'Window not found: detached_1');
    await dropTab(drop({ tab: detachedTab, sourceWindowId: 'detached_1' }), { windowLabel: 'main', rightPane: false, position: 0 });
    expect(logged()).toContain('[TabContainer] Failed to handle tabbar drop: Window not found: detached_1');
  });
});

describe('drop position', () => {
  it.each([
    [-5, 0],
    [40, 0],
    [60, 1],
    [150, 1],
    [170, 2],
    [400, 2]
  ])('a drop at %i px lands at %i', async (px, expected) => {
    const { dropPosition } = await import('./tabDrop');
    expect(dropPosition(px, [{ left: 0, width: 100 }, { left: 104, width: 100 }])).toBe(expected);
  });
});
