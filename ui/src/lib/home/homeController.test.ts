import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, installFakeBridge } from '$lib/bridge/testing';
import { mergeWindowTabs } from '$lib/stores/tabEvents';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';

const tab = (id: string, window_id: string) => makeTab(id, window_id, true);
const ids = (tabs: TabConfig[]) => tabs.map((t) => `${t.id}@${t.window_id}`);

describe('merging a window layout into the store', () => {
  it.each([
    ['replaces this window\'s entries, others keep their order', [tab('a', 'main'), tab('old', 'detached_1'), tab('b', 'main')], [tab('n', 'detached_1')], ['a@main', 'b@main', 'n@detached_1']],
    ['lists a tab that arrived meanwhile once', [tab('a', 'main'), tab('n', 'detached_1')], [tab('n', 'detached_1')], ['a@main', 'n@detached_1']],
    ['takes a tab still filed under its old window', [tab('n', 'main')], [tab('n', 'detached_1')], ['n@detached_1']]
  ])('%s', (_name, tabs, listed, expected) => {
    expect(ids(mergeWindowTabs(tabs, 'detached_1', listed))).toEqual(expected);
  });
});

describe('detached window page start', () => {
  let fake: FakeBridge;

  beforeEach(() => {
    vi.resetModules();
    fake = installFakeBridge({ windowLabel: 'detached_1' });
    fake.handle('plugin:log|log', () => null);
  });
  afterEach(() => fake.uninstall());

  it('follows the tab events before it reads the layout, and keeps a tab announced in between once', async () => {
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    const { startWindowPage } = await import('./homeController.svelte');
    tabStore.tabs = [tab('m', 'main')];
    fake.handle('get_window_layout', () => {
      expect(fake.listenerCount('tab-opened')).toBe(1);
      fake.fire('tab-opened', tab('n', 'detached_1'));
      return { tabs: [tab('n', 'detached_1')], split_view: false, right_tabs: null };
    });
    expect(await startWindowPage()).toBe('detached_1');
    expect(ids(tabStore.tabs)).toEqual(['m@main', 'n@detached_1']);
  });

  it.each([
    ['an empty layout leaves the store', () => ({ tabs: [], split_view: false, right_tabs: null }), null],
    ['a failed read is logged', () => Promise.reject('Window not found: detached_1'), '[Window] Failed to load window layout: Window not found: detached_1']
  ])('%s', async (_name, reply, logLine) => {
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    const { startWindowPage } = await import('./homeController.svelte');
    tabStore.tabs = [tab('m', 'main')];
    fake.handle('get_window_layout', reply);
    await startWindowPage();
    expect(ids(tabStore.tabs)).toEqual(['m@main']);
    const logged = fake.callsOf('plugin:log|log').map((a) => a.message);
    expect(logged).toEqual(logLine ? [logLine] : []);
  });
});
