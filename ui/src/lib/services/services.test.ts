import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { handleDeepLinkCallback, isDeepLinkUrl } from './authRedirect';
import {
  SHARED_READING_MS,
  changeAppConfig,
  getDefaultConfig,
  getOrInitializeAppConfig,
  readAppConfigOrDefaults
} from './config';
import { checkForAppUpdates } from './updater';
import { handleLogout } from './logout';
import type { AppConfig, LoginRedirectState } from '$lib/types';

let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge({ windowLabel: 'settings' });
  fake.handle('plugin:log|log', () => null);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('settings service', () => {
  let saved: AppConfig;
  beforeEach(() => {
    saved = { ...getDefaultConfig(), appVersion: '0.5.1', theme: 'dark', lastOpenedUrl: 'https://app' };
    fake
      .handle('get_app_config', () => ({ ...saved }))
      .handle('update_app_config', (args) => {
        saved = args.config as AppConfig;
        return null;
      })
      .handle('save_app_config_immediate', () => null);
  });

  it('reads the defaults when the native side cannot be read, and says so', async () => {
    fake.fail('get_app_config', 'settings state unavailable');
    await expect(readAppConfigOrDefaults()).resolves.toEqual({ config: getDefaultConfig(), fromNative: false });
    await expect(getOrInitializeAppConfig()).resolves.toEqual(getDefaultConfig());
    await flushPromises();
    expect(fake.callsOf('plugin:log|log')[0].message).toMatch(/defaults.*settings state unavailable$/);
  });

  it.each([
    ['later', false, []],
    ['at once', true, [{}]]
  ])('changes the current record and saves it whole, %s', async (_name, immediate, immediateCalls) => {
    const result = await changeAppConfig({ zoomLevel: 1.2 }, { immediate });
    expect(result).toEqual(saved);
    expect(saved).toEqual({ ...getDefaultConfig(), appVersion: '0.5.1', theme: 'dark', lastOpenedUrl: 'https://app', zoomLevel: 1.2 });
    expect(fake.callsOf('save_app_config_immediate')).toEqual(immediateCalls);
  });

  it('computes a change from the current record', async () => {
    await changeAppConfig((current) => ({ lastOpenedUrl: `${current.lastOpenedUrl}/x` }));
    expect(saved.lastOpenedUrl).toBe('https://app/x');
  });

  it('never saves the defaults in place of a record it could not read', async () => {
    fake.fail('get_app_config', 'settings state unavailable');
    await expect(changeAppConfig({ zoomLevel: 1.2 })).rejects.toBe('settings state unavailable');
    expect(fake.callsOf('update_app_config')).toEqual([]);
  });

  it('answers the readers that ask at once with one read, each with a record of its own', async () => {
    const [first, second, reading] = await Promise.all([
      getOrInitializeAppConfig(),
      getOrInitializeAppConfig(),
      readAppConfigOrDefaults()
    ]);
    expect(fake.callsOf('get_app_config')).toHaveLength(1);
    expect(reading).toEqual({ config: first, fromNative: true });
    first.theme = 'light';
    expect(second.theme).toBe('dark');
  });

  it('keeps the reading for the start of the page, then reads again', async () => {
    vi.useFakeTimers();
    try {
      await getOrInitializeAppConfig();
      await vi.advanceTimersByTimeAsync(SHARED_READING_MS - 10);
      await expect(getOrInitializeAppConfig()).resolves.toMatchObject({ theme: 'dark' });
      expect(fake.callsOf('get_app_config')).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(10);
      await getOrInitializeAppConfig();
      expect(fake.callsOf('get_app_config')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps no defaults: a failed read is asked again by the next reader', async () => {
    fake.fail('get_app_config', 'settings state unavailable');
    await expect(readAppConfigOrDefaults()).resolves.toMatchObject({ fromNative: false });
    await expect(readAppConfigOrDefaults()).resolves.toMatchObject({ fromNative: false });
    expect(fake.callsOf('get_app_config')).toHaveLength(2);
  });

  it('reads afresh after a save, even while an earlier read is under way', async () => {
    // The first read is held open until the change has been saved.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let reads = 0;
    fake.handle('get_app_config', async () => {
      const record = { ...saved };
      if (reads++ === 0) await held;
      return record;
    });
    const before = getOrInitializeAppConfig();
    await changeAppConfig({ theme: 'light' });
    const after = getOrInitializeAppConfig();
    release();
    await expect(before).resolves.toMatchObject({ theme: 'dark' });
    await expect(after).resolves.toMatchObject({ theme: 'light' });
  });
});

describe('handleDeepLinkCallback', () => {
  const state = (originalRedirectUri: string): LoginRedirectState => ({
    originalAuthorizeUrl: '',
    desktopAuthorizeUrl: '',
    originalRedirectUri,
    desktopRedirectUri: originalRedirectUri.replace('https://', 'velk-qv-desktop://')
  });
  const pending = state('https://app.velk.example/signin-oidc?tenant=7');

  const cases: [string, string, LoginRedirectState | null, object][] = [
    ['code and state go onto the original redirect address after its own values',
      'velk-qv-desktop://app.velk.example/signin-oidc?code=abc&state=xyz&extra=1', pending,
      { success: true, callbackUrl: 'https://app.velk.example/signin-oidc?tenant=7&code=abc&state=xyz' }],
    ['a link without a code on the pending origin yields its https form',
      'velk-qv-desktop://app.velk.example/done?x=1', pending,
      { success: true, callbackUrl: 'https://app.velk.example/done?x=1' }],
    ['a link with an OAuth error reports it',
      'velk-qv-desktop://app.velk.example/signin-oidc?error=access_denied&error_description=Nope', pending,
      { success: false, error: 'access_denied', errorDescription: 'Nope' }],
    ['a text of another scheme is no deep link',
      'https://app.velk.example/signin-oidc?code=abc', pending,
      { success: false, error: 'Failed to parse deep link' }]
  ];

  it.each(cases)('%s', (_name, url, redirect, expected) => {
    expect(handleDeepLinkCallback(url, redirect, '[Login]')).toEqual(expected);
  });

  it.each([
    ['no pending redirect record', null],
    ['an unusable original redirect address', state('not a url')],
    ['another host', state('https://evil.example/signin-oidc')],
    ['another port', state('https://app.velk.example:8443/signin-oidc')]
  ])('refuses a code with %s', (_name, redirect) => {
    const result = handleDeepLinkCallback('velk-qv-desktop://app.velk.example/signin-oidc?code=abc', redirect, '[Login]');
    expect(result.success).toBe(false);
    expect(result).not.toHaveProperty('callbackUrl');
  });

  it('recognises the scheme', () => {
    expect(isDeepLinkUrl('velk-qv-desktop://x')).toBe(true);
    expect(isDeepLinkUrl('velk-qv-desktopx://x')).toBe(false);
  });
});

describe('checkForAppUpdates', () => {
  const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();

  beforeEach(() => {
    fake.handle('open_updater_window', () => null);
  });

  it.each([
    ['never dismissed', null, 1],
    ['dismissed 21 hours ago', 21, 0],
    ['dismissed 22 hours ago', 22, 1]
  ])('automatic check, reminder %s → %s checks', async (_name, hours, checks) => {
    fake
      .handle('get_app_config', () => ({
        ...getDefaultConfig(),
        updateReminderDismissedAt: hours === null ? null : hoursAgo(hours)
      }))
      .handle('plugin:updater|check', () => null);
    await expect(checkForAppUpdates()).resolves.toBeUndefined();
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(checks);
  });

  it('a manual check ignores the reminder and opens the updater for a new release', async () => {
    fake
      .handle('get_app_config', () => ({ ...getDefaultConfig(), updateReminderDismissedAt: hoursAgo(1) }))
      .handle('plugin:updater|check', () => ({ version: '0.6.0' }));
    await expect(checkForAppUpdates(true)).resolves.toEqual({ status: 'update-available' });
    expect(fake.callsOf('open_updater_window')).toEqual([{}]);
  });

  it('reports a refused check as an error, and stays quiet when automatic', async () => {
    // The updater is not answering yet: the native side rejects the command.
    fake.fail('plugin:updater|check', 'Unknown command: plugin:updater|check');
    fake.handle('get_app_config', () => getDefaultConfig());
    await expect(checkForAppUpdates(true)).resolves.toEqual({
      status: 'error',
      error: 'Unknown command: plugin:updater|check'
    });
    await expect(checkForAppUpdates()).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Failed to check for updates:', 'Unknown command: plugin:updater|check');
  });
});

describe('handleLogout', () => {
  beforeEach(() => {
    fake
      .handle('clear_cookies', () => null)
      .handle('get_app_config', () => ({ ...getDefaultConfig(), environmentUrl: 'https://a', lastOpenedUrl: 'https://b' }))
      .handle('update_app_config', () => null)
      .handle('close_all_detached_windows', () => null)
      .handle('close_all_tabs', () => null)
      .handle('plugin:window|hide', () => null);
  });

  it('clears the settings, sends main to the welcome page and hides the settings window', async () => {
    fake.handle('plugin:window|get_all_windows', () => ['main', 'settings']);
    await handleLogout(true);
    expect(fake.calls.map((c) => c.cmd).filter((c) => c !== 'plugin:log|log')).toEqual([
      'clear_cookies',
      'get_app_config',
      'update_app_config',
      'close_all_detached_windows',
      'plugin:window|get_all_windows',
      'plugin:event|emit',
      'close_all_tabs',
      'plugin:window|hide'
    ]);
    expect(fake.callsOf('update_app_config')[0]).toMatchObject({ config: { environmentUrl: null, lastOpenedUrl: null } });
    expect(fake.emitted).toEqual([{ event: 'navigate-to-welcome', payload: undefined }]);
    expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'settings' }]);
  });

  it('ends quietly without a main window', async () => {
    fake.handle('plugin:window|get_all_windows', () => ['settings']);
    await expect(handleLogout(true)).resolves.toBeUndefined();
    await flushPromises();
    expect(fake.emitted).toEqual([]);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toEqual(['Main window not found']);
  });

  it('writes no settings it could not read, and stops there', async () => {
    fake.fail('get_app_config', 'settings state unavailable');
    fake.handle('plugin:window|get_all_windows', () => ['main', 'settings']);
    await expect(handleLogout(true)).rejects.toBe('settings state unavailable');
    await flushPromises();
    expect(fake.callsOf('update_app_config')).toEqual([]);
    expect(fake.emitted).toEqual([]);
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toEqual(['Failed to logout: settings state unavailable']);
  });

  it('passes a failure on after logging it', async () => {
    fake.fail('clear_cookies', 'Main webview not found');
    await expect(handleLogout()).rejects.toBe('Main webview not found');
    await flushPromises();
    expect(fake.callsOf('plugin:log|log').map((a) => a.message)).toEqual(['Failed to logout: Main webview not found']);
  });
});
