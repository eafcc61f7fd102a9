// Sign-in callbacks that come back from the system browser as deep links. A deep link is
// the OAuth redirect address with its https scheme replaced by the program's scheme; it
// is followed only back onto the origin of the sign-in that is pending.

import { commands, errorText, log, onEvent } from '$lib/bridge';
import type { UnlistenFn } from '$lib/bridge';
import type { LoginRedirectState } from '$lib/types';
import { DEEP_LINK_SCHEME } from './constants';
import { urlForLog } from './signInUrls';

export interface DeepLinkCallback {
  httpsCallbackUrl: string;
  code: string | null;
  error: string | null;
  errorDescription: string | null;
}

export type DeepLinkResult =
  | { success: true; callbackUrl: string }
  | { success: false; error: string; errorDescription?: string };

function schemePrefix(): string {
  return DEEP_LINK_SCHEME.endsWith('://') ? DEEP_LINK_SCHEME : `${DEEP_LINK_SCHEME}://`;
}

export function onDeepLink(callback: (urls: string[]) => void): Promise<UnlistenFn> {
  return onEvent('deep-link://new-url', (urls) => callback(urls));
}

export function isDeepLinkUrl(url: string): boolean {
  try {
    return url.startsWith(schemePrefix());
  } catch {
    return false;
  }
}

export function parseDeepLinkCallback(url: string): DeepLinkCallback | null {
  if (!isDeepLinkUrl(url)) {
    console.warn(`[authRedirect] Not a deep link URL: ${url}`);
    return null;
  }
  const httpsCallbackUrl = `https://${url.slice(schemePrefix().length)}`;
  try {
    const query = new URL(httpsCallbackUrl).searchParams;
    const error = query.get('error');
    if (error !== null) console.error(`[authRedirect] OAuth error in callback: ${error}`);
    return {
      httpsCallbackUrl,
      code: query.get('code'),
      error,
      errorDescription: query.get('error_description')
    };
  } catch (error) {
    console.error('[authRedirect] Failed to parse deep link callback:', error);
    return null;
  }
}

function queryValue(url: string, key: string): string | null {
  try {
    return new URL(url).searchParams.get(key);
  } catch {
    return null;
  }
}

// Whether a deep link answers the browser sign-in that is pending: one is pending, and the
// link carries the state that its authorisation request sent (an authorisation code from
// another sign-in, or one replayed, must not be taken up).
export function matchesPendingSignIn(url: string, redirectState: LoginRedirectState | null | undefined): boolean {
  if (!redirectState || !isDeepLinkUrl(url)) return false;
  const expected = queryValue(redirectState.originalAuthorizeUrl, 'state');
  const returned = queryValue(`https://${url.slice(schemePrefix().length)}`, 'state');
  return expected === returned;
}

function sameOrigin(a: URL, b: URL): boolean {
  return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
}

export function handleDeepLinkCallback(
  url: string,
  redirectState: LoginRedirectState | null | undefined,
  tag = '[DeepLink]'
): DeepLinkResult {
  const parsed = parseDeepLinkCallback(url);
  if (!parsed) {
    void log.error(`${tag} Failed to parse: ${urlForLog(url)}`);
    return { success: false, error: 'Failed to parse deep link' };
  }
  if (parsed.error !== null) {
    void log.error(`${tag} OAuth error: ${parsed.error}`);
    return parsed.errorDescription !== null
      ? { success: false, error: parsed.error, errorDescription: parsed.errorDescription }
      : { success: false, error: parsed.error };
  }

  // Without a pending sign-in on the same origin the link could steer the web view to
  // any address, so it is refused.
  const original = redirectState?.originalRedirectUri;
  let originalUrl: URL | null = null;
  try {
    originalUrl = original ? new URL(original) : null;
  } catch {
    originalUrl = null;
  }
  if (!originalUrl) {
    void log.error(`${tag} Rejected deep link without a usable pending redirect: ${urlForLog(url)}`);
    return { success: false, error: 'No pending sign-in for this deep link' };
  }
  if (!sameOrigin(new URL(parsed.httpsCallbackUrl), originalUrl)) {
    void log.error(`${tag} Rejected deep link off the origin of the pending sign-in: ${urlForLog(url)}`);
    return { success: false, error: 'Deep link does not match the pending sign-in' };
  }

  let callbackUrl = parsed.httpsCallbackUrl;
  if (parsed.code !== null) {
    try {
      const target = new URL(original as string);
      target.searchParams.set('code', parsed.code);
      const state = new URL(parsed.httpsCallbackUrl).searchParams.get('state');
      if (state) target.searchParams.set('state', state);
      callbackUrl = target.toString();
    } catch (error) {
      void log.error(
        `${tag} Failed to construct callback URL from originalRedirectUri="${original}": ${errorText(error)}`
      );
    }
  }
  void log.info(`${tag} Callback URL ready`);
  return { success: true, callbackUrl };
}

export const navigateLoginCallback = commands.navigateLoginCallback;
export const navigateTabCallback = commands.navigateTabCallback;
