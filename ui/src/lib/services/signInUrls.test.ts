import { describe, expect, it } from 'vitest';
import { isTrustedSignInUrl, urlForLog } from './signInUrls';

describe('isTrustedSignInUrl', () => {
  it.each([
    ['https://portal.velk.example/Apps', true],
    ['https://portal.velk.example', true],
    ['https://app.velk.example/home?x=1', true],
    ['https://share.files.velk.example/', true],
    ['https://velk.example/', false],
    ['https://evilvelk.example/', false],
    ['https://app.velk.example.outside.example/', false],
    ['http://app.velk.example/', false],
    ['velk-qv-desktop://app.velk.example/', false],
    ['not an address', false],
    ['', false],
    [null, false]
  ])('%s: %s', (url, trusted) => {
    expect(isTrustedSignInUrl(url)).toBe(trusted);
  });
});

describe('urlForLog', () => {
  it.each([
    ['https://portal.velk.example/signin-oidc?code=c&state=s', 'https://portal.velk.example/signin-oidc'],
    ['velk-qv-desktop://portal.velk.example/cb#access_token=t', 'velk-qv-desktop://portal.velk.example/cb'],
    ['https://app.velk.example/home', 'https://app.velk.example/home']
  ])('%s is logged as %s', (url, logged) => {
    expect(urlForLog(url)).toBe(logged);
  });
});
