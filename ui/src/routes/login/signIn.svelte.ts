// The sign-in page's behaviour, apart from its markup. The page follows the sign-in web
// view "velk-login" through the native navigation events: the portal's sign-in in place or
// in the system browser (back through a deep link), the applications page, the picker and
// the chosen application's own sign-in, until it hands over to the home page.

import { commands, errorText, getCurrentWindow, log, onEvent, openUrl, webview } from '$lib/bridge';
import type { UnlistenFn, WindowHandle } from '$lib/bridge';
import { getOrInitializeAppConfig, readAppConfig, saveConfig } from '$lib/services/config';
import { handleDeepLinkCallback, isDeepLinkUrl, matchesPendingSignIn, navigateLoginCallback, onDeepLink } from '$lib/services/authRedirect';
import { handleLogout } from '$lib/services/logout';
import { LOGIN_URL, TITLEBAR_HEIGHT } from '$lib/services/constants';
import { isTrustedSignInUrl, urlForLog } from '$lib/services/signInUrls';
import type { LoginRedirectState } from '$lib/types';
import { extractAppsScript, parseKantoApps, type KantoApp } from './extractApps';

export type LoginState =
  | 'loading'
  | 'authenticating'
  | 'browser-redirect'
  | 'extracting-apps'
  | 'app-selection'
  | 'app-authenticating'
  | 'error';

export const LOGIN_WEBVIEW = 'velk-login';
export const REDIRECT_STATE_KEY = 'externalRedirectState';
export const WAITING_KEY = 'isWaitingForBrowserLogin';
// The script answers within about 3 s while the portal page runs; a page that goes away
// first never answers, and the picker must not wait for it for good.
export const EXTRACTION_TIMEOUT_MS = 15_000;

export interface SignInHooks {
  // The route "/home".
  goHome(): void;
  setLocale(language: string): void;
}

function readStoredRedirect(storage: Storage): LoginRedirectState | null {
  if (storage.getItem(WAITING_KEY) !== 'true') return null;
  const text = storage.getItem(REDIRECT_STATE_KEY);
  if (!text) return null;
  return JSON.parse(text) as LoginRedirectState;
}

function forgetStoredRedirect(storage: Storage): void {
  storage.removeItem(REDIRECT_STATE_KEY);
  storage.removeItem(WAITING_KEY);
}

export class SignInPage {
  loginState = $state<LoginState>('loading');
  apps = $state<KantoApp[]>([]);
  redirectState = $state<LoginRedirectState | null>(null);
  errorMessage = $state<string | null>(null);
  startUrl = $state<string>(LOGIN_URL);

  #hooks: SignInHooks;
  #storage: Storage;
  #window: WindowHandle = getCurrentWindow();
  #unlisteners: UnlistenFn[] = [];
  #stopped = false;

  constructor(hooks: SignInHooks, storage: Storage = sessionStorage) {
    this.#hooks = hooks;
    this.#storage = storage;
  }

  #fail(message: string): void {
    this.loginState = 'error';
    this.errorMessage = message;
  }

  async #listen(register: Promise<UnlistenFn>): Promise<void> {
    const unlisten = await register;
    if (this.#stopped) void unlisten();
    else this.#unlisteners.push(unlisten);
  }

  #goHome(): void {
    void log.info('[Login] Signed in, going to the home page');
    this.#hooks.goHome();
  }

  async start(): Promise<void> {
    try {
      const config = await getOrInitializeAppConfig();
      this.#hooks.setLocale(config.language);

      const stored = readStoredRedirect(this.#storage);
      if (stored) {
        this.redirectState = stored;
        this.loginState = 'browser-redirect';
      }
      if (config.environmentUrl && isTrustedSignInUrl(config.environmentUrl)) this.startUrl = config.environmentUrl;
      else if (config.environmentUrl)
        void log.warn(`[Login] Ignoring an untrusted saved environment: ${urlForLog(config.environmentUrl)}`);

      try {
        await commands.restoreCookies();
      } catch (error) {
        console.error('[Cookie Restore] Failed:', error);
      }

      await this.#listen(onDeepLink((urls) => void this.#onDeepLink(urls)));
      await this.#listen(
        onEvent('login-external-redirect', (payload) => void this.#onExternalRedirect(payload.modifiedUrl, payload.state))
      );
      await this.#listen(
        onEvent('login-apps-page-reached', (url) => {
          if (this.loginState !== 'browser-redirect') void this.onAppsPageReached(url);
        })
      );
      await this.#listen(onEvent('login-app-ready', (url) => void this.#onAppReady(url)));

      // Left while starting: no view may outlive the page.
      if (this.#stopped) return;
      await this.#createWebview();
      if (this.loginState === 'loading') this.loginState = 'authenticating';
      await commands.showLoginWebview();
      await this.#listen(this.#window.onResized(() => void this.#followResize()));
    } catch (error) {
      void log.error(`Error initializing login: ${errorText(error)}`);
      this.#fail('Failed to initialize login');
    }
  }

  // The web view covers the client area below the title bar: the title bar's height is
  // logical, the inner size physical, so the height subtracts the bar at the window's scale.
  async #placement(): Promise<{ width: number; height: number; barHeight: number }> {
    const [size, scale] = await Promise.all([this.#window.innerSize(), this.#window.scaleFactor()]);
    const barHeight = Math.round(TITLEBAR_HEIGHT * scale);
    return { width: size.width, height: Math.max(0, size.height - barHeight), barHeight };
  }

  async #createWebview(): Promise<void> {
    const { width, height } = await this.#placement();
    await commands.createLoginWebview('main', this.startUrl, { x: 0, y: TITLEBAR_HEIGHT, width, height });
  }

  async #followResize(): Promise<void> {
    try {
      const { width, height, barHeight } = await this.#placement();
      const view = webview(LOGIN_WEBVIEW);
      await view.setPosition({ x: 0, y: barHeight });
      await view.setSize({ width, height });
    } catch (error) {
      // The web view may be gone already (closed on the way home); nothing to follow then.
      console.debug('[Login] Sign-in view not resized:', errorText(error));
    }
  }

  async #onDeepLink(urls: string[]): Promise<void> {
    void log.info(`[Deep Link] Received: ${JSON.stringify(urls.map(urlForLog))}`);
    try {
      await this.#window.setFocus();
      await this.#window.unminimize();
    } catch (error) {
      void log.error(`[Deep Link] Failed to focus window: ${errorText(error)}`);
    }
    const first = urls.find((url) => isDeepLinkUrl(url));
    if (first !== undefined) await this.completeBrowserLogin(first);
  }

  async #onExternalRedirect(modifiedUrl: string, state: LoginRedirectState): Promise<void> {
    this.redirectState = state;
    this.loginState = 'browser-redirect';
    this.#storage.setItem(REDIRECT_STATE_KEY, JSON.stringify(state));
    this.#storage.setItem(WAITING_KEY, 'true');
    try {
      await commands.hideLoginWebview();
      await openUrl(modifiedUrl);
    } catch (error) {
      void log.error(`[External Redirect] Failed: ${errorText(error)}`);
      this.#fail('Failed to open browser for login');
    }
  }

  async #onAppReady(url: string): Promise<void> {
    void log.info(`[Login] App ready: ${urlForLog(url)}`);
    if (this.loginState !== 'app-authenticating') return;
    try {
      await commands.closeLoginWebview();
    } catch (error) {
      console.debug('[Login] Sign-in view not closed:', errorText(error));
    }
    this.#goHome();
  }

  async completeBrowserLogin(url: string): Promise<void> {
    // Only the answer to the sign-in that is pending is followed, and only once: a stray
    // or replayed link (or one carrying another sign-in's state) is left alone.
    if (!matchesPendingSignIn(url, this.redirectState)) {
      void log.warn(`[Login] Ignored a deep link that answers no pending sign-in: ${urlForLog(url)}`);
      return;
    }
    forgetStoredRedirect(this.#storage);
    const result = handleDeepLinkCallback(url, this.redirectState, '[Login]');
    this.redirectState = null;
    if (!result.success) {
      this.#fail(result.errorDescription || result.error || 'Login failed');
      return;
    }
    if (!result.callbackUrl) {
      this.#fail('Missing callback URL');
      return;
    }
    try {
      await navigateLoginCallback(result.callbackUrl);
      this.loginState = 'authenticating';
    } catch (error) {
      void log.error(`[Login] Navigation failed: ${errorText(error)}`);
      this.#fail('Failed to complete login');
    }
  }

  async onAppsPageReached(url: string): Promise<void> {
    this.loginState = 'extracting-apps';
    let lastOpenedUrl: string | null = null;
    try {
      const config = await readAppConfig();
      lastOpenedUrl = config.lastOpenedUrl;
      if (!config.environmentUrl && isTrustedSignInUrl(url)) await saveConfig({ ...config, environmentUrl: url });
    } catch (error) {
      // The sign-in itself worked; only the shortcut for the next start is lost.
      void log.error(`[Login] Failed to store the environment: ${errorText(error)}`);
    }
    try {
      await commands.saveCookies();
    } catch (error) {
      void log.error(`Failed to save cookies after login: ${errorText(error)}`);
    }
    if (isTrustedSignInUrl(lastOpenedUrl)) {
      try {
        await commands.closeLoginWebview();
      } catch (error) {
        console.debug('[Login] Sign-in view not closed:', errorText(error));
      }
      this.#goHome();
      return;
    }
    try {
      await commands.hideLoginWebview();
    } catch (error) {
      void log.error(`Failed to extract apps: ${errorText(error)}`);
      this.#fail('Failed to load applications');
      return;
    }
    await this.loadApps();
  }

  async loadApps(): Promise<void> {
    let unlisten: UnlistenFn | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      let answer!: (payload: string | null) => void;
      const received = new Promise<string | null>((resolve) => (answer = resolve));
      // In place before the script runs, so that an early answer is not lost.
      unlisten = await onEvent('kanto-apps-received', (payload) => answer(payload), { window: 'main' });
      const timedOut = new Promise<never>((_resolve, reject) => {
        timer = setTimeout(
          () => reject(new Error(`no application list within ${EXTRACTION_TIMEOUT_MS / 1000} s`)),
          EXTRACTION_TIMEOUT_MS
        );
      });
      await commands.injectWebviewScript(LOGIN_WEBVIEW, extractAppsScript);
      this.apps = parseKantoApps(await Promise.race([received, timedOut]));
      await commands.hideLoginWebview();
      this.loginState = 'app-selection';
      // Once the picker is on screen, so that the line says what the user can choose from now.
      void log.info(`[Login] Applications offered: ${this.apps.length} (${this.apps.map((app) => urlForLog(app.url)).join(', ')})`);
    } catch (error) {
      void log.error(`Failed to extract apps: ${errorText(error)}`);
      this.#fail('Failed to load applications');
    } finally {
      clearTimeout(timer);
      void unlisten?.();
    }
  }

  async selectApp(url: string): Promise<void> {
    void log.info(`[Login] User selected app: ${urlForLog(url)}`);
    try {
      if (!isTrustedSignInUrl(url)) throw new Error(`not an address of a hosted application: ${urlForLog(url)}`);
      const config = await readAppConfig();
      await saveConfig({ ...config, lastOpenedUrl: url });
      this.loginState = 'app-authenticating';
      await commands.navigateLoginWebview(url);
      await commands.showLoginWebview();
    } catch (error) {
      void log.error(`[Login] Failed to navigate to app: ${errorText(error)}`);
      this.#fail('Failed to open selected application');
    }
  }

  async retryLogin(): Promise<void> {
    this.loginState = 'loading';
    this.errorMessage = null;
    this.redirectState = null;
    forgetStoredRedirect(this.#storage);
    try {
      await this.#createWebview();
      this.loginState = 'authenticating';
      await commands.showLoginWebview();
    } catch (error) {
      void log.error(`Error initializing login: ${errorText(error)}`);
      this.#fail('Failed to initialize login');
    }
  }

  async reopenBrowser(): Promise<void> {
    if (!this.redirectState) return;
    try {
      await openUrl(this.redirectState.desktopAuthorizeUrl);
    } catch (error) {
      console.debug('[Login] Browser not opened again:', errorText(error));
    }
  }

  async logout(): Promise<void> {
    try {
      await handleLogout();
    } catch {
      // handleLogout has written "Failed to logout: ..."; the page stays as it is.
    }
  }

  async stop(): Promise<void> {
    this.#stopped = true;
    const unlisteners = this.#unlisteners.splice(0);
    await Promise.all(unlisteners.map((unlisten) => Promise.resolve(unlisten()).catch(() => undefined)));
    try {
      await commands.closeLoginWebview();
    } catch {
      // Leaving the page closes the view if it still exists; a failure changes nothing here.
    }
  }
}
