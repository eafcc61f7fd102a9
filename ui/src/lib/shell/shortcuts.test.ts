import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';

// Loading the modules once up front keeps the per-test fresh loads quick.
beforeAll(async () => {
  await import('./shortcuts');
});

describe('BLOCKED_SHORTCUTS', () => {
  const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods
  });

  const cases: [string, ReturnType<typeof press>, boolean][] = [
    ['Ctrl+P', press('p', { ctrlKey: true }), true],
    ['Ctrl+S', press('s', { ctrlKey: true }), true],
    ['Ctrl+U', press('u', { ctrlKey: true }), true],
    ['Ctrl+H', press('h', { ctrlKey: true }), true],
    ['Meta+S', press('s', { metaKey: true }), true],
    ['Ctrl+P with Caps Lock', press('P', { ctrlKey: true }), true],
    ['Ctrl+Alt+P', press('p', { ctrlKey: true, altKey: true }), true],
    ['Ctrl+Shift+I', press('I', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+J', press('J', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+C', press('C', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+N', press('N', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+B', press('B', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+Delete', press('Delete', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Shift+P', press('P', { ctrlKey: true, shiftKey: true }), false],
    ['Ctrl+I without Shift', press('i', { ctrlKey: true }), false],
    ['Ctrl+Delete without Shift', press('Delete', { ctrlKey: true }), false],
    ['plain P', press('p'), false],
    ['Shift+I without Ctrl', press('I', { shiftKey: true }), false],
    ['Ctrl+T', press('t', { ctrlKey: true }), false]
  ];

  it.each(cases)('%s', async (_name, keyPress, blocked) => {
    const { isBlockedShortcut } = await import('./shortcuts');
    expect(isBlockedShortcut(keyPress)).toBe(blocked);
  });

  it('cancels a blocked key press before the page sees it, until removed', async () => {
    const { installShortcutBlocker } = await import('./shortcuts');
    const reachedPage = vi.fn();
    document.body.addEventListener('keydown', reachedPage);
    const remove = installShortcutBlocker(document);

    const blocked = new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true });
    const passed = new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(blocked);
    document.body.dispatchEvent(passed);
    remove();
    const afterRemoval = new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(afterRemoval);

    expect(blocked.defaultPrevented).toBe(true);
    expect(passed.defaultPrevented).toBe(false);
    expect(afterRemoval.defaultPrevented).toBe(false);
    expect(reachedPage).toHaveBeenCalledTimes(2);
    document.body.removeEventListener('keydown', reachedPage);
  });
});

describe('keyboard-shortcut actions', () => {
  let fake: FakeBridge;
  let mod: typeof import('./shortcuts');
  let tabs: typeof import('$lib/stores/tabs.svelte');
  let zoom: typeof import('$lib/stores/zoom.svelte');

  const tab = makeTab;

  beforeEach(async () => {
    vi.resetModules();
    fake = installFakeBridge({ windowLabel: 'main' });
    fake
      .handle('get_app_config', () => getDefaultConfig())
      .handle('plugin:webview|get_all_webviews', () => [])
      .handle('show_zoom_indicator', () => null)
      .handle('plugin:log|log', () => null)
      .handle('close_tab', () => null)
      .handle('open_tab', () => null)
      .handle('set_focused_webview', () => null)
      .handle('set_active_tab', () => null);
    mod = await import('./shortcuts');
    tabs = await import('$lib/stores/tabs.svelte');
    zoom = await import('$lib/stores/zoom.svelte');
    await zoom.startZoom();
    tabs.tabStore.tabs = [
      tab('l1', 'main', false),
      tab('other', 'detached_9', true),
      tab('l2', 'main', true),
      tab('l3', 'main', false),
      tab('r1', 'main', true, true),
      tab('d1', 'detached_1', true)
    ];
    fake.calls.length = 0;
  });

  afterEach(() => {
    zoom.cleanupZoom();
    fake.uninstall();
  });

  const mainCtx = { windowLabel: 'main', isDetached: false, startUrl: 'https://app.velk.example/start' };
  const detachedCtx = { windowLabel: 'detached_1', isDetached: true, startUrl: 'https://app.velk.example/start' };

  type Expectation = { cmd: string; args: Record<string, unknown> }[];
  const cases: [string, string, string | null, typeof mainCtx, Expectation][] = [
    ['close-tab closes the active tab of the left pane', 'close-tab', 'LEFT', mainCtx, [
      { cmd: 'close_tab', args: { windowId: 'main', tabId: 'l2' } }
    ]],
    ['close-tab on the right side closes the right pane\'s active tab', 'close-tab', 'RIGHT', mainCtx, [
      { cmd: 'close_tab', args: { windowId: 'main', tabId: 'r1' } }
    ]],
    ['close-tab in a detached window closes its tab', 'close-tab', null, detachedCtx, [
      { cmd: 'close_tab', args: { windowId: 'detached_1', tabId: 'd1' } }
    ]],
    ['next-tab activates the following tab of the pane', 'next-tab', 'LEFT', mainCtx, [
      { cmd: 'set_focused_webview', args: { tabId: 'l3' } },
      { cmd: 'set_active_tab', args: { windowId: 'main', tabId: 'l3' } }
    ]],
    ['next-tab with one tab in the pane does nothing', 'next-tab', 'RIGHT', mainCtx, []],
    ['next-tab in a detached window is ignored', 'next-tab', 'LEFT', detachedCtx, []],
    ['prev-tab is ignored in a detached window', 'prev-tab', 'LEFT', detachedCtx, []],
    ['new-tab is ignored in a detached window', 'new-tab', 'LEFT', detachedCtx, []],
    ['unknown actions do nothing', 'print', 'LEFT', mainCtx, []]
  ];

  it.each(cases)('%s', async (_name, action, side, ctx, expected) => {
    await mod.handleKeyboardShortcut({ action, window_id: ctx.windowLabel, tab_side: side }, ctx);
    const sent = fake.calls.filter((c) => !c.cmd.startsWith('plugin:log'));
    expect(sent).toEqual(expected);
  });

  it('prev-tab on the first tab activates the last one, and not a tab of another window', async () => {
    tabs.tabStore.tabs = tabs.tabStore.tabs.map((t) => (t.window_id === 'main' && !t.is_right_pane ? { ...t, active: t.id === 'l1' } : t));
    await mod.handleKeyboardShortcut({ action: 'prev-tab', window_id: 'main', tab_side: 'LEFT' }, mainCtx);
    expect(fake.callsOf('set_active_tab')).toEqual([{ windowId: 'main', tabId: 'l3' }]);
    expect(tabs.tabStore.tabs.filter((t) => t.active).map((t) => t.id)).toEqual(['other', 'l3', 'r1', 'd1']);
  });

  it('next-tab with no active tab in the pane does nothing', async () => {
    tabs.tabStore.tabs = tabs.tabStore.tabs.map((t) => ({ ...t, active: false }));
    await mod.handleKeyboardShortcut({ action: 'next-tab', window_id: 'main', tab_side: 'LEFT' }, mainCtx);
    expect(fake.callsOf('set_active_tab')).toEqual([]);
  });

  it('new-tab opens the start address in the pane of the side', async () => {
    await mod.handleKeyboardShortcut({ action: 'new-tab', window_id: 'main', tab_side: 'RIGHT' }, mainCtx);
    const [{ tabConfig }] = fake.callsOf('open_tab') as { tabConfig: TabConfig }[];
    expect(tabConfig).toMatchObject({ url: mainCtx.startUrl, window_id: 'main', is_right_pane: true, active: true });
  });

  it.each([
    ['zoom-in', 1.1],
    ['zoom-out', 0.9],
    ['zoom-reset', 1]
  ])('%s sets the level to %s', async (action, level) => {
    await mod.handleKeyboardShortcut({ action, window_id: 'main', tab_side: 'LEFT' }, mainCtx);
    expect(zoom.zoomState.level).toBeCloseTo(level, 10);
  });

  it.each([
    ['another window', 'detached_1'],
    ['no window', ''],
    ['a missing window id', undefined]
  ])('ignores an event naming %s', async (_name, windowId) => {
    await mod.handleKeyboardShortcut({ action: 'close-tab', window_id: windowId, tab_side: 'LEFT' }, mainCtx);
    expect(fake.calls).toEqual([]);
  });

  it('logs a refused close and keeps working', async () => {
    fake.fail('close_tab', 'Tab not found: l2');
    await mod.handleKeyboardShortcut({ action: 'close-tab', window_id: 'main', tab_side: 'LEFT' }, mainCtx);
    await flushPromises();
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toContain('Failed to close tab: Tab not found: l2');
  });
});
