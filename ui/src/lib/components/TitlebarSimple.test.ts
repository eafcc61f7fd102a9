import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import type { Rendered } from '$lib/testing/render';
import type { TabConfig } from '$lib/types';

beforeAll(async () => {
  await import('./TitlebarSimple.svelte');
});

describe('simple title bar of a detached window', () => {
  let fake: FakeBridge;
  let bar: Rendered;

  const tab: TabConfig = {
    id: 'tab_1',
    title: 'Facturen',
    url: 'https://app.velk.example',
    current_url: null,
    active: true,
    window_id: 'detached_1'
  };

  // Which banners show, and the bar's state classes.
  function shown() {
    bar.flush();
    const bannerTexts = bar.findAll('.warning-inline').map((el) => (el.classList.contains('error') ? 'error' : 'warning'));
    const titlebar = bar.find('.titlebar')!;
    return {
      banners: bannerTexts,
      warningClass: titlebar.classList.contains('restricted-warning'),
      errorClass: titlebar.classList.contains('error-state')
    };
  }

  const warning = () => fake.fire('show-restricted-tab-warning', { tabId: 'tab_1' });
  const downloadFailed = () => fake.fire('download-failed', { url: 'https://x', error: 'disk full' });

  beforeEach(async () => {
    vi.resetModules();
    fake = installFakeBridge({ windowLabel: 'detached_1' });
    fake.handle('plugin:window|is_maximized', () => false).handle('plugin:log|log', () => null);
    const { tabStore } = await import('$lib/stores/tabs.svelte');
    tabStore.tabs = [tab];
    const { render } = await import('$lib/testing/render');
    const { default: TitlebarSimple } = await import('./TitlebarSimple.svelte');
    bar = render(TitlebarSimple, { title: 'VELK QV' });
    await flushPromises();
    vi.useFakeTimers();
  });

  afterEach(() => {
    bar.destroy();
    fake.uninstall();
    vi.useRealTimers();
  });

  it('shows the warning for its own tab for 5 s', async () => {
    fake.fire('show-restricted-tab-warning', { tabId: 'tab_9' });
    expect(shown().banners).toEqual([]);
    warning();
    expect(shown()).toEqual({ banners: ['warning'], warningClass: true, errorClass: false });
    await vi.advanceTimersByTimeAsync(4999);
    expect(shown().banners).toEqual(['warning']);
    await vi.advanceTimersByTimeAsync(1);
    expect(shown().banners).toEqual([]);
  });

  it('shows the download error with its text, above the warning', () => {
    warning();
    downloadFailed();
    expect(shown()).toEqual({ banners: ['error'], warningClass: false, errorClass: true });
    expect(bar.text()).toContain('Download failed: disk full');
  });

  it.each([
    ['a warning, then a download error', [warning, downloadFailed]],
    ['a download error, then a warning', [downloadFailed, warning]]
  ])('ends each banner after its own 5 s: %s', async (_name, [first, second]) => {
    first();
    await vi.advanceTimersByTimeAsync(3000);
    second();
    await vi.advanceTimersByTimeAsync(2000);
    // The first banner's time is up; the second one still shows.
    const expected = first === warning ? ['error'] : ['warning'];
    expect(shown().banners).toEqual(expected);
    await vi.advanceTimersByTimeAsync(3000);
    expect(shown()).toEqual({ banners: [], warningClass: false, errorClass: false });
  });

  it('shows a repeated warning for 5 s from the repeat', async () => {
    warning();
    await vi.advanceTimersByTimeAsync(4000);
    warning();
    await vi.advanceTimersByTimeAsync(4000);
    expect(shown().banners).toEqual(['warning']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown().banners).toEqual([]);
  });

  it('stops listening when it goes away', async () => {
    bar.destroy();
    await flushPromises();
    expect(fake.listenerCount('show-restricted-tab-warning') + fake.listenerCount('download-failed')).toBe(0);
  });
});
