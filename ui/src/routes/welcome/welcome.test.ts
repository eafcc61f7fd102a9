import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import { DEMO_URL, ORDER_URL } from '$lib/services/constants';
import { openDemoPage, openOrderPage, scheduleSignIn, startWelcomeLayout } from './welcome';

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge({ windowLabel: 'main' });
  fake.handle('plugin:log|log', () => null).handle('show_window', () => null);
});

afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function layout(environmentUrl: string | null) {
  fake.handle('get_app_config', () => ({ ...getDefaultConfig(), environmentUrl }));
  const hooks = { toLogin: vi.fn(), showPage: vi.fn() };
  return { hooks, stop: startWelcomeLayout(hooks) };
}

describe('welcome layout', () => {
  it('sends a user with a saved environment to the sign-in page without showing the window', async () => {
    const { hooks } = layout('https://app.velk.example');
    await vi.advanceTimersByTimeAsync(1000);
    expect(hooks.toLogin).toHaveBeenCalledOnce();
    expect(hooks.showPage).not.toHaveBeenCalled();
    expect(fake.callsOf('show_window')).toEqual([]);
    expect(fake.callsOf('plugin:log|log')).toMatchObject([
      { level: 3, message: '[Welcome] environmentUrl exists, going to login with saved URL' }
    ]);
  });

  it.each([
    ['no', null],
    ['an empty', '']
  ])('with %s environment shows the page and then the window after 50 ms', async (_name, url) => {
    const { hooks } = layout(url);
    await flushPromises();
    expect(hooks.showPage).toHaveBeenCalledOnce();
    expect(hooks.toLogin).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(49);
    expect(fake.callsOf('show_window')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsOf('show_window')).toEqual([{}]);
  });

  it('cancels the pending show when the layout goes away first', async () => {
    const { stop } = layout(null);
    await flushPromises();
    stop();
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.callsOf('show_window')).toEqual([]);
  });

  it('shows the welcome page when the settings cannot be read', async () => {
    fake.fail('get_app_config', 'settings state unavailable');
    const hooks = { toLogin: vi.fn(), showPage: vi.fn() };
    startWelcomeLayout(hooks);
    await vi.advanceTimersByTimeAsync(50);
    expect(hooks.showPage).toHaveBeenCalledOnce();
    expect(fake.callsOf('show_window')).toEqual([{}]);
  });

  it('writes a refused show to the console', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake.fail('show_window', 'Failed to show window: gone');
    layout(null);
    await vi.advanceTimersByTimeAsync(50);
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Failed to show window:', 'Failed to show window: gone');
  });
});

describe('welcome page', () => {
  it('goes to the sign-in page 600 ms after the click', async () => {
    const toLogin = vi.fn();
    scheduleSignIn({ toLogin });
    await vi.advanceTimersByTimeAsync(599);
    expect(toLogin).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(toLogin).toHaveBeenCalledOnce();
  });

  it('does not change the route after the page has been left', async () => {
    const toLogin = vi.fn();
    const cancel = scheduleSignIn({ toLogin });
    cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(toLogin).not.toHaveBeenCalled();
  });

  it.each([
    ['order', openOrderPage, ORDER_URL, '/bestellen'],
    ['demo', openDemoPage, DEMO_URL, '/demo']
  ])('opens the %s page in the system browser, and logs a failure', async (_name, open, url, path) => {
    expect(new URL(url).pathname).toBe(path);
    fake.handle('plugin:opener|open_url', () => null);
    await open();
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url }]);

    fake.fail('plugin:opener|open_url', 'Command plugin:opener|open_url not allowed by ACL');
    await open();
    await flushPromises();
    expect(fake.callsOf('plugin:log|log')).toMatchObject([
      { level: 5, message: 'Failed to open url: Command plugin:opener|open_url not allowed by ACL' }
    ]);
  });
});
