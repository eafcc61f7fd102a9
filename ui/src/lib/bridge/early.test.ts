import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { commands, readTextFile } from '$lib/bridge';
import { takeEarlyReading, type EarlyReading, type EarlyReadingName } from '$lib/bridge/early';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { SHARED_READING_MS, changeAppConfig, endSharing, getDefaultConfig, readAppConfigOrDefaults } from '$lib/services/config';

// The entry page's start-up script, run as the page runs it, against `page` standing in
// for its window.
const entryScript = (() => {
  const html = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../app.html'), 'utf8');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
  expect(scripts).toHaveLength(1);
  return new Function('window', scripts[0]) as (page: object) => void;
})();

function runEntryScript(fake: FakeBridge): Partial<Record<EarlyReadingName, EarlyReading>> {
  const page: { __VELK__: unknown; __VELK_EARLY__?: Partial<Record<EarlyReadingName, EarlyReading>> } = { __VELK__: fake.api };
  entryScript(page);
  return page.__VELK_EARLY__ ?? {};
}

function exposeReadings(readings: Partial<Record<EarlyReadingName, EarlyReading>>): void {
  Object.defineProperty(window, '__VELK_EARLY__', { value: readings, configurable: true });
}

let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  fake.uninstall();
  delete (window as { __VELK_EARLY__?: unknown }).__VELK_EARLY__;
  vi.restoreAllMocks();
});

describe("the entry page's readings", () => {
  it('are the calls the settings service and the translations would make themselves', async () => {
    const services = new FakeBridge().handle('get_app_config', () => ({})).handle('plugin:fs|read_text_file', () => '{}');
    services.install();
    await commands.getAppConfig();
    await readTextFile('lang/nl.json', { baseDir: 'Resource' });
    fake.install();
    runEntryScript(fake);
    expect(fake.calls).toEqual(services.calls);
  });

  it('note the answer or the failure of each call', async () => {
    fake.handle('get_app_config', () => getDefaultConfig()).fail('plugin:fs|read_text_file', 'no such file');
    const readings = runEntryScript(fake);
    expect(readings.config?.settled).toBe(false);
    await flushPromises();
    expect(readings.config).toMatchObject({ settled: true, settledAt: expect.any(Number), value: getDefaultConfig() });
    expect(readings.translations).toMatchObject({ settled: true, error: 'no such file' });
    await expect(readings.translations?.reading).rejects.toBe('no such file');
  });

  it('go to one taker each; nothing is there outside the shell', () => {
    expect(takeEarlyReading('config')).toBeUndefined();
    const config: EarlyReading = { reading: Promise.resolve(1), settled: true, value: 1 };
    exposeReadings({ config });
    expect(takeEarlyReading('config')).toBe(config);
    expect(takeEarlyReading('config')).toBeUndefined();
    expect(takeEarlyReading('translations')).toBeUndefined();
  });

  it("serve the page's first settings reading for showing; later readings and changes ask the native side", async () => {
    const early = { ...getDefaultConfig(), theme: 'dark' as const };
    exposeReadings({ config: { reading: Promise.resolve(early), settled: true, settledAt: performance.now(), value: early } });
    fake.handle('get_app_config', () => getDefaultConfig()).handle('update_app_config', () => null);
    await expect(readAppConfigOrDefaults()).resolves.toEqual({ config: early, fromNative: true });
    expect(fake.callsOf('get_app_config')).toHaveLength(0);
    endSharing();
    await expect(readAppConfigOrDefaults()).resolves.toEqual({ config: getDefaultConfig(), fromNative: true });
    expect(fake.callsOf('get_app_config')).toHaveLength(1);
  });

  it('are never what a change starts from', async () => {
    const early = { ...getDefaultConfig(), theme: 'dark' as const };
    exposeReadings({ config: { reading: Promise.resolve(early), settled: true, settledAt: performance.now(), value: early } });
    fake.handle('get_app_config', () => getDefaultConfig()).handle('update_app_config', () => null);
    await expect(changeAppConfig({ zoomLevel: 1.2 })).resolves.toEqual({ ...getDefaultConfig(), zoomLevel: 1.2 });
    expect(fake.callsOf('get_app_config')).toHaveLength(1);
  });

  it('do not serve settings answered longer ago than a shared reading may be', async () => {
    const early = { ...getDefaultConfig(), theme: 'dark' as const };
    const settledAt = performance.now() - SHARED_READING_MS - 1;
    exposeReadings({ config: { reading: Promise.resolve(early), settled: true, settledAt, value: early } });
    fake.handle('get_app_config', () => getDefaultConfig());
    await expect(readAppConfigOrDefaults()).resolves.toEqual({ config: getDefaultConfig(), fromNative: true });
    expect(fake.callsOf('get_app_config')).toHaveLength(1);
  });
});

describe('translations from the entry page', () => {
  // Each case is a fresh page: the translation library and the module that sets it up.
  async function freshPage() {
    vi.resetModules();
    const library = await import('svelte-i18n');
    const i18n = await import('$lib/i18n');
    const early = await import('$lib/bridge/early');
    early.forgetTakenReadings();
    return { library, i18n };
  }

  it('go in at once when the answer is there: no loading state', async () => {
    const table = '{"components":{"loading":"Laden..."}}';
    exposeReadings({ translations: { reading: Promise.resolve(table), settled: true, value: table } });
    const { library, i18n } = await freshPage();
    i18n.setupI18n();
    expect(get(library.isLoading)).toBe(false);
    expect(i18n.translate('components.loading')).toBe('Laden...');
    expect(fake.callsOf('plugin:fs|read_text_file')).toHaveLength(0);
  });

  it('are waited for while the answer is on its way', async () => {
    let answer: (text: string) => void = () => undefined;
    const reading = new Promise<string>((resolve) => (answer = resolve));
    exposeReadings({ translations: { reading, settled: false } });
    const { library, i18n } = await freshPage();
    i18n.setupI18n();
    expect(get(library.isLoading)).toBe(true);
    answer('{"components":{"loading":"Laden..."}}');
    await flushPromises(20);
    expect(get(library.isLoading)).toBe(false);
    expect(i18n.translate('components.loading')).toBe('Laden...');
  });

  it.each([
    ['a failed reading', { error: 'no such file' }, 'no such file'],
    ['a file that is no table', { value: '[1]' }, Error]
  ])('give an empty table and say so for %s', async (_name, answer, cause) => {
    const reading = 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value);
    reading.catch(() => undefined);
    exposeReadings({ translations: { reading, settled: true, ...answer } });
    const { library, i18n } = await freshPage();
    i18n.setupI18n();
    expect(get(library.isLoading)).toBe(false);
    expect(i18n.translate('components.loading')).toBe('components.loading');
    expect(console.error).toHaveBeenCalledWith('Failed to load nl translations:', typeof cause === 'string' ? cause : expect.any(cause));
  });

  it('are read from their file when the entry page asked for nothing', async () => {
    fake.handle('plugin:fs|read_text_file', () => '{"components":{"loading":"Laden..."}}');
    const { i18n } = await freshPage();
    i18n.setupI18n();
    await flushPromises(20);
    expect(fake.callsOf('plugin:fs|read_text_file')).toEqual([{ path: 'lang/nl.json', baseDir: 'Resource' }]);
    expect(i18n.translate('components.loading')).toBe('Laden...');
  });
});
