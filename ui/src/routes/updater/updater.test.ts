import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
// The controls, defined once for the file: the element registry outlives module resets.
import '$lib/controls';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import type { Rendered } from '$lib/testing/render';
import type { AppConfig } from '$lib/types';
import { megabytes, progressTexts } from './progress';

const MB = 1_048_576;

describe('progress text', () => {
  it.each([
    [0, '0.0'],
    [MB, '1.0'],
    [5 * MB + MB / 2, '5.5'],
    [262_144, '0.3'], // 0.25 MB, exactly halfway: up
    [262_143, '0.2'],
    [10_485_760, '10.0'],
    [1_572_864_000, '1500.0']
  ])('%i bytes read %s MB', (bytes, text) => {
    expect(megabytes(bytes)).toBe(text);
  });

  it('shows the whole percent, halves up', () => {
    expect(progressTexts(49.5, 0, 0).percent).toBe('50%');
    expect(progressTexts(49.49, 0, 0).percent).toBe('49%');
    expect(progressTexts(0, 0, 0)).toEqual({ percent: '0%', sizes: '0.0 / 0.0 MB' });
  });
});

beforeAll(async () => {
  await import('./+page.svelte');
});

describe('updater page', () => {
  let fake: FakeBridge;
  let view: Rendered;
  let saved: AppConfig;
  let checkReply: () => unknown;
  // The running download: its channel and how to end it.
  let download: { channel: number; finish(): void; fail(error: string): void } | undefined;

  const UPDATE = { rid: 3, currentVersion: '0.5.1', version: '0.6.0', date: '2026-01-01', body: 'Fixes\nand more' };

  const idle = () => view.idle();
  const status = () => view.find('.content')?.getAttribute('data-status');
  const shown = () => ({
    status: status(),
    heading: view.find('h1')?.textContent,
    progress: view.find('.progress')?.textContent?.replace(/\s+/g, ' ').trim()
  });
  async function click(testid: string) {
    const target = view.find(`[data-testid="${testid}"]`);
    if (!target) throw new Error(`no ${testid} in status ${status()}`);
    target.click();
    await idle();
  }
  function send(message: unknown) {
    fake.sendToChannel(download!.channel, message);
    view.flush();
  }
  async function requestClose() {
    fake.fire('velk://close-requested', null, 'updater');
    await idle();
    return fake.callsOf('plugin:window|destroy').length > 0;
  }

  function visibility(state: 'visible' | 'hidden') {
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
  }

  async function open(reply: () => unknown) {
    vi.resetModules();
    checkReply = reply;
    download = undefined;
    saved = { ...getDefaultConfig(), appVersion: '0.5.1', zoomLevel: 1.2 };
    fake = installFakeBridge({ windowLabel: 'updater' });
    fake
      .handle('get_app_config', () => ({ ...saved }))
      .handle('update_app_config', (args) => {
        saved = args.config as AppConfig;
        return null;
      })
      .handle('plugin:log|log', () => null)
      .handle('plugin:webview|get_all_webviews', () => [])
      .handle('show_zoom_indicator', () => null)
      .handle('plugin:window|hide', () => null)
      .handle('plugin:window|destroy', () => null)
      .handle('plugin:process|restart', () => null)
      .handle('plugin:updater|check', () => checkReply())
      .handle(
        'plugin:updater|download_and_install',
        (args) =>
          new Promise((resolve, reject) => {
            download = { channel: args.onEvent as number, finish: () => resolve(null), fail: reject };
          })
      );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { render } = await import('$lib/testing/render');
    const { default: UpdaterPage } = await import('./+page.svelte');
    view = render(UpdaterPage);
    await idle();
  }

  afterEach(async () => {
    visibility('visible');
    view?.destroy();
    const zoom = await import('$lib/stores/zoom.svelte');
    zoom.cleanupZoom();
    await flushPromises();
    fake.uninstall();
    vi.restoreAllMocks();
  });

  describe('the check', () => {
    it('hides the window when there is no update, keeping the checking view', async () => {
      await open(() => null);
      expect(shown().status).toBe('checking');
      expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'updater' }]);
    });

    it('checks again when the window is shown after finding nothing', async () => {
      await open(() => null);
      checkReply = () => UPDATE;
      document.dispatchEvent(new Event('visibilitychange'));
      await idle();
      expect(shown().status).toBe('available');
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(2);
    });

    it('shows an offered release with its version and notes', async () => {
      await open(() => UPDATE);
      expect(shown().heading).toBe('components.updater.updateNowTitle');
      expect(view.find('.notes-text')?.textContent).toBe('Fixes\nand more');
      // Found: being brought to the front again starts no new check.
      fake.fire('velk://focus', null, 'updater');
      await idle();
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    });

    it('shows no notes box for an empty body', async () => {
      await open(() => ({ ...UPDATE, body: '' }));
      expect(view.find('.notes')).toBeNull();
    });

    it('shows a failed check with its text; brought forward while in view, it does not check again', async () => {
      await open(() => Promise.reject('Command plugin:updater|check not found'));
      expect(shown().status).toBe('error');
      expect(view.find('.error-text')?.textContent).toBe('Command plugin:updater|check not found');
      expect(console.error).toHaveBeenCalledWith('Failed to check for updates:', 'Command plugin:updater|check not found');
      fake.fire('velk://focus', null, 'updater');
      await idle();
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    });

    it('checks again when shown after a check that failed out of sight, once', async () => {
      // The window is made hidden, ahead of use, and checks at once.
      visibility('hidden');
      await open(() => Promise.reject('offline'));
      checkReply = () => UPDATE;
      visibility('visible');
      document.dispatchEvent(new Event('visibilitychange'));
      await idle();
      // Brought to the front as well: no second check.
      fake.fire('velk://focus', null, 'updater');
      await idle();
      expect(shown().status).toBe('available');
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(2);
    });

    it('checks again when shown after the user had hidden a failed check', async () => {
      await open(() => Promise.reject('offline'));
      visibility('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
      checkReply = () => UPDATE;
      visibility('visible');
      fake.fire('velk://focus', null, 'updater');
      await idle();
      expect(shown().status).toBe('available');
    });

    it('runs one check at a time', async () => {
      let answer!: (value: unknown) => void;
      await open(() => new Promise((resolve) => (answer = resolve)));
      document.dispatchEvent(new Event('visibilitychange'));
      await idle();
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
      answer(UPDATE);
      await idle();
      expect(shown().status).toBe('available');
    });
  });

  describe('the update', () => {
    it('counts a release of 10,485,760 bytes in percent and megabytes', async () => {
      await open(() => UPDATE);
      await click('update-now');
      expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([{ onEvent: download!.channel, rid: 3 }]);
      send({ event: 'Started', data: { contentLength: 10_485_760 } });
      expect(shown()).toMatchObject({ status: 'downloading', progress: '0% 0.0 / 10.0 MB' });
      send({ event: 'Progress', data: { chunkLength: 2_621_440 } });
      send({ event: 'Progress', data: { chunkLength: 2_621_440 } });
      await idle();
      expect(shown().progress).toBe('50% 5.0 / 10.0 MB');
      expect((view.find('velk-progress-bar') as HTMLElement & { value: number }).value).toBe(50);
      send({ event: 'Finished' });
      expect(shown().status).toBe('installing');
      download!.finish();
      await idle();
      expect(shown().status).toBe('restarting');
      expect(fake.callsOf('plugin:process|restart')).toEqual([{}]);
    });

    it('counts bytes without an announced size, with the percent at 0', async () => {
      await open(() => UPDATE);
      await click('update-now');
      send({ event: 'Started', data: {} });
      send({ event: 'Progress', data: { chunkLength: 3 * MB } });
      expect(shown().progress).toBe('0% 3.0 / 0.0 MB');
    });

    it('restarts after a completed download that sent no Finished', async () => {
      await open(() => UPDATE);
      await click('update-now');
      download!.finish();
      await idle();
      expect(shown().status).toBe('restarting');
      expect(fake.callsOf('plugin:process|restart')).toEqual([{}]);
    });

    it.each([
      ['the download', (d: NonNullable<typeof download>) => d.fail('signature check failed'), 'signature check failed'],
      ['the restart', (d: NonNullable<typeof download>) => {
        fake.fail('plugin:process|restart', 'restart refused');
        d.finish();
      }, 'restart refused']
    ])('shows a failure of %s, and retry checks again', async (_name, end, text) => {
      await open(() => UPDATE);
      await click('update-now');
      end(download!);
      await idle();
      expect(shown().status).toBe('error');
      expect(view.find('.error-text')?.textContent).toBe(text);
      expect(console.error).toHaveBeenCalledWith('Failed to download/install update:', text);
      await click('retry');
      expect(shown().status).toBe('available');
      expect(fake.callsOf('plugin:updater|check')).toHaveLength(2);
    });

    it('acts on "start-update-download" only while an update is offered', async () => {
      await open(() => Promise.reject('offline'));
      fake.fire('start-update-download');
      await idle();
      expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([]);
      checkReply = () => UPDATE;
      await click('retry');
      fake.fire('start-update-download');
      await idle();
      expect(shown().status).toBe('downloading');
      fake.fire('start-update-download');
      await idle();
      expect(fake.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    });

    it('does nothing on "start-update-download" while checking', async () => {
      await open(() => new Promise(() => undefined));
      fake.fire('start-update-download');
      await idle();
      expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([]);
    });
  });

  describe('closing', () => {
    it.each([
      ['checking', () => new Promise(() => undefined), false],
      ['available', () => UPDATE, false],
      ['error', () => Promise.reject('offline'), false],
      ['downloading', () => UPDATE, true],
      ['installing', () => UPDATE, true],
      ['restarting', () => UPDATE, true]
    ])('a close request while %s is refused: %s', async (state, reply, refused) => {
      await open(reply);
      if (['downloading', 'installing', 'restarting'].includes(state)) {
        fake.handle('plugin:process|restart', () => new Promise(() => undefined));
        await click('update-now');
        if (state !== 'downloading') send({ event: 'Finished' });
        if (state === 'restarting') download!.finish();
        await idle();
      }
      expect(status()).toBe(state);
      expect(await requestClose()).toBe(!refused);
    });

    it('"remind tomorrow" stores the moment and hides the window', async () => {
      await open(() => UPDATE);
      vi.useFakeTimers({ now: Date.UTC(2025, 0, 31, 9, 5), toFake: ['Date'] });
      await click('remind-tomorrow');
      vi.useRealTimers();
      expect(saved).toEqual({ ...getDefaultConfig(), appVersion: '0.5.1', zoomLevel: 1.2, updateReminderDismissedAt: '2025-01-31T09:05:00.000Z' });
      expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'updater' }]);
    });

    it.each([
      ['cannot be read', 'get_app_config'],
      ['cannot be stored', 'update_app_config']
    ])('keeps the window when the reminder %s, writing no defaults', async (_name, command) => {
      await open(() => UPDATE);
      fake.fail(command, 'settings state unavailable');
      await click('remind-tomorrow');
      expect(fake.callsOf('plugin:window|hide')).toEqual([]);
      expect(saved.updateReminderDismissedAt).toBeNull();
      expect(fake.callsOf('update_app_config').length).toBe(command === 'update_app_config' ? 1 : 0);
    });

    it.each([['strip-close'], ['error-close']])('the %s button puts the update off too', async (testid) => {
      await open(() => (testid === 'error-close' ? Promise.reject('offline') : UPDATE));
      await click(testid);
      expect(saved.updateReminderDismissedAt).not.toBeNull();
      expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'updater' }]);
    });

    it('put off while downloading: the update still installs, but the program does not restart', async () => {
      await open(() => UPDATE);
      await click('update-now');
      send({ event: 'Started', data: { contentLength: 100 } });
      await click('strip-close');
      expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'updater' }]);
      send({ event: 'Finished' });
      download!.finish();
      await idle();
      expect(fake.callsOf('plugin:process|restart')).toEqual([]);
      expect(status()).toBe('available');
      // Asked again later, the installed update only needs the restart.
      await click('update-now');
      expect(fake.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
      expect(fake.callsOf('plugin:process|restart')).toEqual([{}]);
    });
  });
});
