// Which addresses the sign-in may keep and reuse, and how an address appears in the log.

import { BUILD_SETTINGS } from '$generated/settings';

// The domains whose applications the portal may offer (the same ones that end the sign-in
// on the native side).
export const KANTO_DOMAIN = BUILD_SETTINGS.productDomain;
export const FILE_SHARING_DOMAIN = BUILD_SETTINGS.fileSharingDomain;

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

function isBelow(host: string, domain: string): boolean {
  return host.endsWith(`.${domain}`);
}

// An https address on one of the hosted-application domains (below them, never merely
// ending in their letters).
export function isHostedAppUrl(url: string): boolean {
  const parsed = parse(url);
  if (!parsed || parsed.protocol !== 'https:') return false;
  return [KANTO_DOMAIN, FILE_SHARING_DOMAIN].some((domain) => isBelow(parsed.hostname, domain));
}

// An address the sign-in may store and load again: https on the portal or on a hosted
// application's domain. Anything else could send the next start to a page of a stranger.
export function isTrustedSignInUrl(url: string | null | undefined): url is string {
  if (!url) return false;
  const parsed = parse(url);
  if (!parsed || parsed.protocol !== 'https:') return false;
  return parsed.origin === parse(BUILD_SETTINGS.portalUrl)?.origin || isHostedAppUrl(url);
}

// The address as the log may hold it: scheme, host and path. The query and the fragment
// can carry an authorisation code or state.
export function urlForLog(url: string): string {
  return url.split(/[?#]/, 1)[0];
}

// The whole address, but with the values of an authorisation code and state put out of
// reach: a sign-in's answer can still be traced in the log without being taken from it.
export function callbackForLog(url: string): string {
  return url.replace(/([?&#](?:code|state)=)[^&#]*/g, '$1…');
}
