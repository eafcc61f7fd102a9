import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import { LOGIN_URL } from '$lib/services/constants';
import type { AppConfig, LoginRedirectState } from '$lib/types';
import { EXTRACTION_TIMEOUT_MS, REDIRECT_STATE_KEY, SignInPage, WAITING_KEY } from './signIn.svelte';

const APPS_PAGE = 'https://portal.velk.example/Apps';
const APP = 'https://app.velk.example';
const REDIRECT: LoginRedirectState = {
  originalAuthorizeUrl:
    'https://sts.velkcloud.example/connect/authorize?client_id=velk-portal&redirect_uri=https%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=s1',
  desktopAuthorizeUrl:
    'https://sts.velkcloud.example/connect/authorize?client_id=velk-portal&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=s1',
  originalRedirectUri: 'https://portal.velk.example/signin-oidc',
  desktopRedirectUri: 'velk-qv-desktop://portal.velk.example/signin-oidc'
};
const CALLBACK = 'velk-qv-desktop://portal.velk.example/signin-oidc?code=c0de&state=s1';

let fake: FakeBridge;
let config: AppConfig;
let hooks: { goHome: ReturnType<typeof vi.fn>; setLocale: ReturnType<typeof vi.fn> };

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  config = { ...getDefaultConfig(), appVersion: '0.5.1' };
  fake = installFakeBridge({ windowLabel: 'main' });
  fake
    .handle('plugin:log|log', () => null)
    .handle('get_app_config', () => structuredClone(config))
    .handle('update_app_config', (args) => {
      config = args.config as AppConfig;
      return null;
    })
    .handle('plugin:window|inner_size', () => ({ width: 2000, height: 1200 }))
    .handle('plugin:window|scale_factor', () => 2)
    .handle('plugin:window|set_focus', () => null)
    .handle('plugin:window|unminimize', () => null)
    .handle('plugin:opener|open_url', () => null)
    .handle('plugin:webview|set_webview_position', () => null)
    .handle('plugin:webview|set_webview_size', () => null);
  for (const cmd of [
    'create_login_webview',
    'show_login_webview',
    'hide_login_webview',
    'close_login_webview',
    'navigate_login_webview',
    'navigate_login_callback',
    'inject_webview_script',
    'save_cookies',
    'clear_cookies',
    'close_all_detached_windows'
  ])
    fake.handle(cmd, () => null);
  fake.handle('restore_cookies', () => 'Restored 1 cookies');
  hooks = { goHome: vi.fn(), setLocale: vi.fn() };
});

afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function started(): Promise<SignInPage> {
  const page = new SignInPage(hooks);
  await page.start();
  return page;
}

function logged(level?: number): string[] {
  return fake
    .callsOf('plugin:log|log')
    .filter((record) => level === undefined || record.level === level)
    .map((record) => record.message as string);
}

// The extraction answers once the script is injected.
function answerExtraction(payload: string | null): void {
  fake.handle('inject_webview_script', () => {
    queueMicrotask(() => fake.fire('kanto-apps-received', payload, 'main'));
    return null;
  });
}

describe('start', () => {
  it('creates the sign-in view below the title bar at the window scale and shows it', async () => {
    const page = await started();
    expect(fake.callsOf('create_login_webview')).toEqual([
      { windowLabel: 'main', initialUrl: LOGIN_URL, x: 0, y: 40, width: 2000, height: 1120 }
    ]);
    expect(fake.callsOf('restore_cookies')).toEqual([{}]);
    expect(fake.callsOf('show_login_webview')).toEqual([{}]);
    expect(page.loginState).toBe('authenticating');
    expect(hooks.setLocale).toHaveBeenCalledWith('nl');
  });

  it.each([
    ['a trusted saved environment', 'https://portal.velk.example/Apps', 'https://portal.velk.example/Apps'],
    ['an environment on a hosted-application domain', 'https://app.velk.example/x', 'https://app.velk.example/x'],
    ['an empty environment', '', LOGIN_URL],
    ['an http environment', 'http://portal.velk.example/Apps', LOGIN_URL],
    ['a look-alike environment', 'https://evilvelk.example/Apps', LOGIN_URL]
  ])('with %s opens %s', async (_name, environmentUrl, expected) => {
    config.environmentUrl = environmentUrl;
    await started();
    expect(fake.callsOf('create_login_webview')[0].initialUrl).toBe(expected);
  });

  it('goes on when the cookies cannot be restored', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake.fail('restore_cookies', 'Failed to parse cookies: bad');
    const page = await started();
    expect(consoleError).toHaveBeenCalledWith('[Cookie Restore] Failed:', 'Failed to parse cookies: bad');
    expect(page.loginState).toBe('authenticating');
  });

  it.each(['create_login_webview', 'plugin:window|inner_size', 'show_login_webview'])(
    'shows the error panel when %s fails',
    async (cmd) => {
      fake.fail(cmd, 'broken');
      const page = await started();
      expect(page.loginState).toBe('error');
      expect(page.errorMessage).toBe('Failed to initialize login');
      expect(logged(5)).toEqual(['Error initializing login: broken']);
    }
  );

  it('picks up a pending browser sign-in and still creates the view', async () => {
    sessionStorage.setItem(REDIRECT_STATE_KEY, JSON.stringify(REDIRECT));
    sessionStorage.setItem(WAITING_KEY, 'true');
    const page = await started();
    expect(page.loginState).toBe('browser-redirect');
    expect(page.redirectState).toEqual(REDIRECT);
    expect(fake.callsOf('create_login_webview')).toHaveLength(1);
    expect(fake.callsOf('show_login_webview')).toHaveLength(1);
  });

  it('follows window resizes with the sign-in view', async () => {
    await started();
    fake.handle('plugin:window|inner_size', () => ({ width: 1000, height: 700 }));
    fake.handle('plugin:window|scale_factor', () => 1.5);
    fake.fire('velk://resize', { width: 1000, height: 700 }, 'main');
    await flushPromises(20);
    expect(fake.callsOf('plugin:webview|set_webview_position')).toEqual([
      { label: 'velk-login', value: { x: 0, y: 60 } }
    ]);
    expect(fake.callsOf('plugin:webview|set_webview_size')).toEqual([
      { label: 'velk-login', value: { width: 1000, height: 640 } }
    ]);
  });
});

describe('browser sign-in', () => {
  async function redirected(): Promise<SignInPage> {
    const page = await started();
    fake.fire('login-external-redirect', { modifiedUrl: REDIRECT.desktopAuthorizeUrl, state: REDIRECT });
    await flushPromises();
    return page;
  }

  it('hides the view, opens the browser and keeps the record in session storage', async () => {
    const page = await redirected();
    expect(page.loginState).toBe('browser-redirect');
    expect(fake.callsOf('hide_login_webview')).toEqual([{}]);
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: REDIRECT.desktopAuthorizeUrl }]);
    expect(JSON.parse(sessionStorage.getItem(REDIRECT_STATE_KEY)!)).toEqual(REDIRECT);
    expect(sessionStorage.getItem(WAITING_KEY)).toBe('true');
  });

  it('shows the error panel when the browser cannot be opened', async () => {
    fake.fail('plugin:opener|open_url', 'no browser');
    const page = await redirected();
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe('Failed to open browser for login');
    expect(logged(5)).toEqual(['[External Redirect] Failed: no browser']);
  });

  it('ignores the applications page while the browser sign-in is pending', async () => {
    const page = await redirected();
    fake.fire('login-apps-page-reached', APPS_PAGE);
    await flushPromises();
    expect(page.loginState).toBe('browser-redirect');
    expect(fake.callsOf('save_cookies')).toEqual([]);
  });

  it('loads the callback of the deep link once, and logs neither code nor state', async () => {
    const page = await redirected();
    fake.fire('deep-link://new-url', ['https://elsewhere.example/', CALLBACK]);
    await flushPromises(20);
    expect(fake.callsOf('plugin:window|set_focus')).toHaveLength(1);
    expect(fake.callsOf('plugin:window|unminimize')).toHaveLength(1);
    expect(fake.callsOf('navigate_login_callback')).toEqual([
      { callbackUrl: 'https://portal.velk.example/signin-oidc?code=c0de&state=s1' }
    ]);
    expect(page.loginState).toBe('authenticating');
    expect(page.redirectState).toBeNull();
    expect(sessionStorage.getItem(REDIRECT_STATE_KEY)).toBeNull();
    expect(sessionStorage.getItem(WAITING_KEY)).toBeNull();

    // The same link again answers no pending sign-in.
    fake.fire('deep-link://new-url', [CALLBACK]);
    await flushPromises(20);
    expect(fake.callsOf('navigate_login_callback')).toHaveLength(1);
    expect(page.loginState).toBe('authenticating');
    expect(logged().join('\n')).not.toMatch(/c0de|s1/);
    expect(logged(3)).toContain('[Deep Link] Received: ["https://elsewhere.example/","velk-qv-desktop://portal.velk.example/signin-oidc"]');
  });

  it.each([
    ['another sign-in state', 'velk-qv-desktop://portal.velk.example/signin-oidc?code=c0de&state=other'],
    ['no state', 'velk-qv-desktop://portal.velk.example/signin-oidc?code=c0de']
  ])('ignores a deep link with %s and keeps waiting', async (_name, link) => {
    const page = await redirected();
    fake.fire('deep-link://new-url', [link]);
    await flushPromises(20);
    expect(fake.callsOf('navigate_login_callback')).toEqual([]);
    expect(page.loginState).toBe('browser-redirect');
    expect(page.redirectState).toEqual(REDIRECT);
  });

  it('ignores a deep link while no browser sign-in is pending', async () => {
    const page = await started();
    fake.fire('deep-link://new-url', [CALLBACK]);
    await flushPromises(20);
    expect(fake.callsOf('navigate_login_callback')).toEqual([]);
    expect(page.loginState).toBe('authenticating');
  });

  it.each([
    ['the description', '?error=access_denied&error_description=User%20said%20no&state=s1', 'User said no'],
    ['the code without a description', '?error=unauthorized_client&state=s1', 'unauthorized_client']
  ])('shows an OAuth error with %s', async (_name, query, message) => {
    const page = await redirected();
    fake.fire('deep-link://new-url', [`velk-qv-desktop://portal.velk.example/signin-oidc${query}`]);
    await flushPromises(20);
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe(message);
  });

  it('refuses a callback off the pending origin', async () => {
    const page = await redirected();
    fake.fire('deep-link://new-url', ['velk-qv-desktop://outside.example/signin-oidc?code=c0de&state=s1']);
    await flushPromises(20);
    expect(fake.callsOf('navigate_login_callback')).toEqual([]);
    expect(page.loginState).toBe('error');
  });

  it('shows the error panel when the callback cannot be loaded', async () => {
    fake.fail('navigate_login_callback', 'Login webview not found');
    const page = await redirected();
    fake.fire('deep-link://new-url', [CALLBACK]);
    await flushPromises(20);
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe('Failed to complete login');
  });

  it('opens the browser again from the panel', async () => {
    const page = await redirected();
    await page.reopenBrowser();
    expect(fake.callsOf('plugin:opener|open_url')).toHaveLength(2);
  });
});

describe('applications page', () => {
  it('stores the environment once, saves the cookies and shows the picker', async () => {
    answerExtraction(
      JSON.stringify([
        { title: 'Boekhouding', url: APP, type: 4 },
        { title: '', url: 'https://cluster.velk.example', type: 3 }
      ])
    );
    const page = await started();
    fake.fire('login-apps-page-reached', APPS_PAGE);
    await flushPromises(100);
    expect(config.environmentUrl).toBe(APPS_PAGE);
    expect(fake.callsOf('save_cookies')).toEqual([{}]);
    expect(fake.callsOf('inject_webview_script')[0].tabId).toBe('velk-login');
    expect(page.loginState).toBe('app-selection');
    expect(page.apps.map((app) => app.url)).toEqual([APP, 'https://cluster.velk.example']);
    expect(logged(3)).toContain('[Login] Applications offered: 2 (https://app.velk.example, https://cluster.velk.example)');

    fake.fire('login-apps-page-reached', 'https://portal.velk.example/Apps?again');
    await flushPromises(100);
    expect(config.environmentUrl).toBe(APPS_PAGE);
  });

  it('says which applications are offered once the picker shows them', async () => {
    answerExtraction(JSON.stringify([{ title: 'Boekhouding', url: APP, type: 4 }]));
    let page: SignInPage | undefined;
    let stateWhenOffered: string | undefined;
    fake.handle('plugin:log|log', (args) => {
      if (String(args.message).startsWith('[Login] Applications offered')) stateWhenOffered = page?.loginState;
      return null;
    });
    page = await started();
    fake.fire('login-apps-page-reached', APPS_PAGE);
    await flushPromises(100);
    expect(logged(3)).toContain('[Login] Applications offered: 1 (https://app.velk.example)');
    expect(stateWhenOffered).toBe('app-selection');
  });

  it.each([
    ['null', null],
    ['an empty text', '']
  ])('shows the empty picker for %s', async (_name, payload) => {
    answerExtraction(payload);
    const page = await started();
    await page.onAppsPageReached(APPS_PAGE);
    expect(page.loginState).toBe('app-selection');
    expect(page.apps).toEqual([]);
  });

  it('goes home without extracting when an application was opened before', async () => {
    config.lastOpenedUrl = APP;
    const page = await started();
    await page.onAppsPageReached(APPS_PAGE);
    expect(fake.callsOf('close_login_webview')).toEqual([{}]);
    expect(fake.callsOf('inject_webview_script')).toEqual([]);
    expect(hooks.goHome).toHaveBeenCalledOnce();
  });

  it.each([
    ['empty', ''],
    ['untrusted', 'https://outside.example/']
  ])('shows the picker when the last application is %s', async (_name, lastOpenedUrl) => {
    config.lastOpenedUrl = lastOpenedUrl;
    answerExtraction('[]');
    const page = await started();
    await page.onAppsPageReached(APPS_PAGE);
    expect(hooks.goHome).not.toHaveBeenCalled();
    expect(page.loginState).toBe('app-selection');
  });

  it('does not store an untrusted applications page as the environment', async () => {
    answerExtraction('[]');
    const page = await started();
    await page.onAppsPageReached('http://portal.velk.example/Apps');
    expect(config.environmentUrl).toBeNull();
  });

  it('goes on when the cookies or the environment cannot be saved', async () => {
    fake.fail('save_cookies', 'Failed to write cookies: full');
    fake.fail('update_app_config', 'disk full');
    answerExtraction('[]');
    const page = await started();
    await page.onAppsPageReached(APPS_PAGE);
    expect(page.loginState).toBe('app-selection');
    expect(logged(5)).toContain('Failed to save cookies after login: Failed to write cookies: full');
  });

  it('gives up on an extraction that never answers', async () => {
    const page = await started();
    const reached = page.onAppsPageReached(APPS_PAGE);
    await flushPromises(100);
    expect(page.loginState).toBe('extracting-apps');
    await vi.advanceTimersByTimeAsync(EXTRACTION_TIMEOUT_MS);
    await reached;
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe('Failed to load applications');
    expect(fake.listenerCount('kanto-apps-received')).toBe(0);
  });

  it('shows the error panel when the script cannot be injected', async () => {
    fake.fail('inject_webview_script', 'Webview not found for injection: velk-login');
    const page = await started();
    await page.onAppsPageReached(APPS_PAGE);
    expect(page.loginState).toBe('error');
    expect(logged(5)).toContain('Failed to extract apps: Webview not found for injection: velk-login');
  });
});

describe('choosing an application', () => {
  it('stores it, opens it in the view and goes home when it is ready', async () => {
    const page = await started();
    fake.fire('login-app-ready', 'https://app.velk.example/during-sign-in?code=x');
    await flushPromises();
    expect(hooks.goHome).not.toHaveBeenCalled();

    await page.selectApp(APP);
    expect(config.lastOpenedUrl).toBe(APP);
    expect(page.loginState).toBe('app-authenticating');
    expect(fake.callsOf('navigate_login_webview')).toEqual([{ url: APP }]);

    fake.fire('login-app-ready', `${APP}/home?ticket=t`);
    await flushPromises(20);
    expect(fake.callsOf('close_login_webview')).toEqual([{}]);
    expect(hooks.goHome).toHaveBeenCalledOnce();
    expect(logged(3)).toContain('[Login] App ready: https://app.velk.example/home');
    expect(logged().join('\n')).not.toContain('ticket');
  });

  it.each([
    ['the navigation fails', 'navigate_login_webview', APP],
    ['the settings cannot be stored', 'update_app_config', APP],
    ['the address is not a hosted application', '', 'https://outside.example/']
  ])('shows the error panel when %s', async (_name, cmd, url) => {
    if (cmd) fake.fail(cmd, 'broken');
    const page = await started();
    await page.selectApp(url);
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe('Failed to open selected application');
  });
});

describe('retry, log-out and leaving', () => {
  it('starts the sign-in anew and forgets a pending browser sign-in', async () => {
    sessionStorage.setItem(REDIRECT_STATE_KEY, JSON.stringify(REDIRECT));
    sessionStorage.setItem(WAITING_KEY, 'true');
    fake.fail('create_login_webview', 'broken');
    const page = await started();
    fake.handle('create_login_webview', () => null);
    await page.retryLogin();
    expect(page.loginState).toBe('authenticating');
    expect(page.errorMessage).toBeNull();
    expect(page.redirectState).toBeNull();
    expect(sessionStorage.getItem(WAITING_KEY)).toBeNull();
    expect(fake.callsOf('create_login_webview')).toHaveLength(2);
  });

  it('shows the error panel again when the retry fails', async () => {
    fake.fail('create_login_webview', 'broken');
    const page = await started();
    await page.retryLogin();
    expect(page.loginState).toBe('error');
    expect(page.errorMessage).toBe('Failed to initialize login');
  });

  it('stays on the page when logging out fails', async () => {
    fake.fail('clear_cookies', 'Failed to get cookies: gone');
    const page = await started();
    await page.logout();
    expect(page.loginState).toBe('authenticating');
    expect(logged(5)).toContain('Failed to logout: Failed to get cookies: gone');
  });

  it('removes its listeners and closes the view when left', async () => {
    fake.fail('close_login_webview', 'Failed to close: gone');
    const page = await started();
    await page.stop();
    for (const event of ['deep-link://new-url', 'login-external-redirect', 'login-apps-page-reached', 'login-app-ready'])
      expect(fake.listenerCount(event)).toBe(0);
    expect(fake.callsOf('close_login_webview')).toEqual([{}]);
  });
});
