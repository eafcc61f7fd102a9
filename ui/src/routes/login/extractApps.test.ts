import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, installFakeBridge } from '$lib/bridge/testing';
import { extractAppsScript, keepKantoApps, parseKantoApps } from './extractApps';

const DOMAINS = ['velk.example', 'files.velk.example'];

describe('keepKantoApps', () => {
  it.each([
    ['an application below the product domain', 'https://app.velk.example', true],
    ['the file-sharing domain', 'https://share.files.velk.example/x', true],
    ['the bare domain', 'https://velk.example/', false],
    ['a look-alike domain', 'https://app.evilvelk.example', false],
    ['a domain only in the query', 'https://outside.example/?next=https://app.velk.example', false],
    ['http', 'http://app.velk.example', false],
    ['no address', undefined, false],
    ['an address that does not parse', 'app.velk.example', false]
  ])('%s: kept %s', (_name, uri, kept) => {
    expect(keepKantoApps([{ title: 'A', uri, type: 4 }], DOMAINS)).toHaveLength(kept ? 1 : 0);
  });

  it.each([
    ['https://app.velk.example:443/', 'https://app.velk.example'],
    ['https://app.velk.example:443/path/', 'https://app.velk.example/path'],
    ['https://app.velk.example/a/b//', 'https://app.velk.example/a/b/'],
    ['https://app.velk.example/a?x=:443/', 'https://app.velk.example/a?x=']
  ])('normalises %s to %s', (uri, url) => {
    expect(keepKantoApps([{ uri }], DOMAINS)[0].url).toBe(url);
  });

  it('keeps the order and carries the other fields along', () => {
    const apps = keepKantoApps(
      [
        { title: 'One', subtitle: 'First', uri: 'https://one.velk.example', type: 3, memberId: 7, siloId: 's', siloType: 2 },
        { title: 'Outside', uri: 'https://outside.example', type: 4 },
        { title: 'Two', uri: 'https://two.velk.example', type: 9 }
      ],
      DOMAINS
    );
    expect(apps).toEqual([
      { title: 'One', subtitle: 'First', url: 'https://one.velk.example', type: 3, memberId: 7, siloId: 's', siloType: 2 },
      { title: 'Two', subtitle: undefined, url: 'https://two.velk.example', type: 9, memberId: undefined, siloId: undefined, siloType: undefined }
    ]);
  });

  it.each([null, undefined, {}, 'text'])('gives nothing for a list of %s', (shortcuts) => {
    expect(keepKantoApps(shortcuts, DOMAINS)).toEqual([]);
  });
});

describe('parseKantoApps', () => {
  it.each([
    [null, []],
    ['', []],
    ['[]', []],
    ['{"not":"a list"}', []],
    ['[{"title":"A","url":"https://a.velk.example","type":4}]', [{ title: 'A', url: 'https://a.velk.example', type: 4 }]]
  ])('reads %j', (payload, expected) => {
    expect(parseKantoApps(payload)).toEqual(expected);
  });
});

describe('the extraction script in the portal page', () => {
  let fake: FakeBridge;
  const win = window as unknown as { shortcuts?: unknown };

  beforeEach(() => {
    vi.useFakeTimers();
    fake = installFakeBridge({ windowLabel: 'main', webviewLabel: 'velk-login' });
    fake.handle('send_kanto_apps', () => null);
  });

  afterEach(() => {
    delete win.shortcuts;
    fake.uninstall();
    vi.useRealTimers();
  });

  const run = () => new Function(extractAppsScript)();

  it('answers at once with the kept entries', async () => {
    win.shortcuts = [
      { title: 'App', uri: 'https://app.velk.example:443/', type: 4 },
      { title: 'Evil', uri: 'https://evilvelk.example', type: 4 }
    ];
    run();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.callsOf('send_kanto_apps')).toEqual([
      { data: JSON.stringify([{ title: 'App', url: 'https://app.velk.example', type: 4 }]) }
    ]);
  });

  it('polls until the list appears', async () => {
    run();
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('send_kanto_apps')).toEqual([]);
    win.shortcuts = [];
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.callsOf('send_kanto_apps')).toEqual([{ data: '[]' }]);
  });

  it('answers null once after 30 polls without a list', async () => {
    run();
    await vi.advanceTimersByTimeAsync(2900);
    expect(fake.callsOf('send_kanto_apps')).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.callsOf('send_kanto_apps')).toEqual([{ data: null }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(fake.callsOf('send_kanto_apps')).toHaveLength(1);
  });
});
