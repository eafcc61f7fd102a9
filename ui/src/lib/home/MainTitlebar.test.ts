import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, installFakeBridge } from '$lib/bridge/testing';
import type { Rendered } from '$lib/testing/render';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';

const tab = makeTab;

describe('home title bar', () => {
  let fake: FakeBridge;
  let bar: Rendered;

  async function mount(tabs: TabConfig[]) {
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    tabStore.tabs = tabs;
    const { render } = await import('$lib/testing/render');
    const { default: MainTitlebar } = await import('./MainTitlebar.svelte');
    bar = render(MainTitlebar);
    await bar.idle();
  }

  const closeAll = () => bar.find<HTMLButtonElement>('.titlebar-tab-controls button');
  const sent = (cmd: string) => fake.callsOf(cmd);
  const logged = () => fake.callsOf('plugin:log|log').map((a) => a.message as string).join('\n');

  beforeEach(() => {
    vi.resetModules();
    fake = installFakeBridge();
    fake
      .handle('plugin:log|log', () => null)
      .handle('plugin:window|is_maximized', () => false)
      .handle('plugin:window|toggle_maximize', () => null)
      .fail('get_app_config', 'not in this test')
      .handle('get_window_layout', () => ({ tabs: [], split_view: false, right_tabs: null }))
      .handle('close_all_tabs', () => null)
      .handle('close_tab', () => null)
      .handle('get_current_url', (args) => `https://app.velk.example/live/${args.tabId}`)
      .handle('open_downloads_folder', () => null);
  });

  afterEach(() => {
    bar?.destroy();
    fake.uninstall();
    vi.useRealTimers();
  });

  it.each([
    ['one tab of this window, another in a detached window', [tab('a', 'main', true), tab('d', 'detached_1', true)], true, 0],
    ['two tabs of this window', [tab('a', 'main', true), tab('b')], false, 2]
  ])('with %s', async (_name, tabs, disabled, closeButtons) => {
    await mount(tabs);
    expect(closeAll()?.disabled).toBe(disabled);
    expect(closeAll()?.getAttribute('aria-hidden')).toBe(String(disabled));
    expect(bar.findAll('.tab-close')).toHaveLength(closeButtons);
    closeAll()?.click();
    await bar.idle();
    expect(sent('close_all_tabs')).toEqual(disabled ? [] : [{ windowId: 'main' }]);
  });

  it('shows one tab bar, or two in split view sized by the split', async () => {
    await mount([tab('a', 'main', true), tab('b', 'main', false)]);
    expect(bar.findAll('.tab-container')).toHaveLength(1);
    bar.destroy();
    await mount([tab('a', 'main', true), tab('r', 'main', true, true)]);
    expect(bar.findAll('.tabs-half')).toHaveLength(2);
    expect(bar.find<HTMLElement>('.tabs-half.left')?.style.maxWidth).toBe('50%');
    expect(bar.findAll('.tab').map((el) => el.dataset.tabId)).toEqual(['a', 'r']);
  });

  it('names each tab by its title and address in its tooltip', async () => {
    const moved = { ...tab('b', 'main', false), title: 'Rig application', current_url: 'https://app.velk.example/b/list' };
    await mount([{ ...tab('a', 'main', true), title: 'Rig application' }, moved]);
    expect(bar.findAll('.tab').map((el) => el.title)).toEqual([
      'Rig application\nhttps://app.velk.example/a',
      'Rig application\nhttps://app.velk.example/b/list'
    ]);
  });

  it.each([
    ['a strip wider than its bar turns with the wheel', 2000, { deltaY: 120 }, 120, true],
    ['... also with a sideways wheel', 2000, { deltaX: -40, deltaY: 10 }, 0, true],
    ['a strip that fits leaves the wheel alone', 500, { deltaY: 120 }, 0, false]
  ])('%s', async (_name, scrollWidth, wheel, expected, prevented) => {
    await mount([tab('a', 'main', true), tab('b')]);
    const strip = bar.find<HTMLElement>('.tabs-wrapper')!;
    let scrolled = 0;
    Object.defineProperty(strip, 'scrollWidth', { value: scrollWidth, configurable: true });
    Object.defineProperty(strip, 'clientWidth', { value: 500, configurable: true });
    Object.defineProperty(strip, 'scrollLeft', {
      get: () => scrolled,
      set: (value: number) => (scrolled = Math.max(0, Math.min(scrollWidth - 500, value))),
      configurable: true
    });
    const event = new WheelEvent('wheel', { ...wheel, bubbles: true, cancelable: true });
    strip.dispatchEvent(event);
    expect(scrolled).toBe(expected);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it.each(['dragenter', 'dragover'])('accepts a tab dragged from another window on %s, wherever in the bar', async (type) => {
    await mount([tab('a', 'main', true), tab('b', 'main', false)]);
    for (const selector of ['.tabs-wrapper', '.tab', '.tab-title']) {
      const event = new Event(type, { bubbles: true, cancelable: true });
      bar.find(selector)?.dispatchEvent(event);
      expect(event.defaultPrevented, selector).toBe(true);
    }
  });

  it('asks for a side in split view and shares that side\'s tab of this window', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    Object.defineProperty(navigator, 'share', { value: undefined, configurable: true });
    await mount([tab('x', 'detached_1', true, true), tab('a', 'main', true), tab('r', 'main', false, true)]);
    (bar.find('.titlebar-actions button[aria-label="components.titlebar.share"]') as HTMLButtonElement).click();
    bar.flush();
    expect(bar.find('.titlebar')?.classList.contains('blurred')).toBe(true);
    bar.find<HTMLButtonElement>('button[aria-label="Share right tab"]')!.click();
    await bar.idle();
    expect(sent('get_current_url')).toEqual([{ windowId: 'main', tabId: 'r' }]);
    expect(writeText).toHaveBeenCalledWith('https://app.velk.example/live/r');
    expect(bar.find('.share-dialog-container')).toBeNull();
  });

  it.each([
    ['refuses the write', { writeText: async () => Promise.reject(new DOMException('not allowed', 'NotAllowedError')) }],
    ['has no clipboard', undefined]
  ])('copies the address through the native clipboard when the page %s', async (_name, clipboard) => {
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
    Object.defineProperty(navigator, 'share', { value: undefined, configurable: true });
    fake.handle('plugin:clipboard-manager|write_text', () => null);
    await mount([tab('a', 'main', true)]);
    (bar.find('.titlebar-actions button[aria-label="components.titlebar.share"]') as HTMLButtonElement).click();
    await bar.idle();
    expect(sent('plugin:clipboard-manager|write_text')).toEqual([{ text: 'https://app.velk.example/live/a' }]);
    expect(logged()).not.toContain('Failed to share');
  });

  it('closes the share dialog without sharing on "close-share-dialog"', async () => {
    await mount([tab('a', 'main', true), tab('r', 'main', true, true)]);
    (bar.find('.titlebar-actions button[aria-label="components.titlebar.share"]') as HTMLButtonElement).click();
    bar.flush();
    fake.fire('close-share-dialog', null);
    await bar.idle();
    expect(bar.find('.share-dialog-container')).toBeNull();
    expect(sent('get_current_url')).toEqual([]);
  });

  it.each([
    [{ key: 'F5' }, 1, 0],
    [{ key: 'r', ctrlKey: true }, 1, 0],
    [{ key: 'R', ctrlKey: true, shiftKey: true }, 0, 0],
    [{ key: 'F11' }, 0, 1]
  ])('key %o: %i refreshes, %i maximise toggles', async (init, refreshes, toggles) => {
    await mount([tab('a', 'main', true)]);
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
    window.dispatchEvent(event);
    await bar.idle();
    expect(fake.emitted.filter((e) => e.event === 'refresh-webviews')).toHaveLength(refreshes);
    expect(sent('plugin:window|toggle_maximize')).toHaveLength(toggles);
    expect(event.defaultPrevented).toBe(refreshes + toggles > 0);
  });

  it('counts downloads: running, completed, failed never below 0, reset by opening the folder', async () => {
    await mount([tab('a', 'main', true)]);
    const badge = () => {
      bar.flush();
      const el = bar.find('.download-badge');
      return el ? (el.classList.contains('loading') ? 'spinner' : el.textContent?.trim()) : 'hidden';
    };
    expect(badge()).toBe('hidden');
    fake.fire('download_started', { id: '1', filename: 'a.pdf' });
    fake.fire('download_started', { id: '2', filename: 'b.pdf' });
    expect(badge()).toBe('spinner');
    fake.fire('download_completed', { id: '1', filename: 'a.pdf', downloaded: 1, total: 1, status: 'completed' });
    expect(badge()).toBe('spinner');
    fake.fire('download-failed', { url: 'https://x', error: 'disk full' });
    expect(badge()).toBe('1');
    fake.fire('download-failed', { url: 'https://x', error: 'again' });
    fake.fire('download_started', { id: '3', filename: 'c.pdf' });
    expect(badge()).toBe('spinner');
    fake.fire('download_completed', { id: '3', filename: 'c.pdf', downloaded: 1, total: 1, status: 'completed' });
    expect(badge()).toBe('2');
    bar.find<HTMLButtonElement>('.download-indicator button')!.click();
    await bar.idle();
    expect(badge()).toBe('hidden');
  });

  it('keeps the error state until 5 s after the last failed download', async () => {
    await mount([tab('a', 'main', true)]);
    vi.useFakeTimers();
    const errorState = () => {
      bar.flush();
      return bar.find('.titlebar')!.classList.contains('error-state');
    };
    fake.fire('download-failed', { url: 'https://x', error: 'one' });
    await vi.advanceTimersByTimeAsync(3000);
    fake.fire('download-failed', { url: 'https://x', error: 'two' });
    await vi.advanceTimersByTimeAsync(4999);
    expect(errorState()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(errorState()).toBe(false);
  });
});
