import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BridgeUnavailableError,
  emit,
  emitTo,
  exists,
  getAllWebviews,
  getAllWindows,
  getCurrentWindow,
  installDragRegions,
  invoke,
  join,
  listen,
  log,
  onEvents,
  openUrl,
  readTextFile,
  resolveDirectory,
  updater,
  webview
} from '$lib/bridge';
import { FakeBridge, flushPromises, installFakeBridge } from './testing';

let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge({ windowLabel: 'detached_1', webviewLabel: 'detached_1' });
});

afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the reply', async () => {
    fake.handle('get_window_layout', (args) => ({ echoed: args }));
    await expect(invoke('get_window_layout', { windowId: 'main' })).resolves.toEqual({
      echoed: { windowId: 'main' }
    });
    expect(fake.calls.at(-1)).toEqual({ cmd: 'get_window_layout', args: { windowId: 'main' } });
  });

  it('defaults the arguments to an empty object', async () => {
    fake.handle('show_window', () => null);
    await invoke('show_window');
    expect(fake.callsOf('show_window')).toEqual([{}]);
  });

  it('rejects with the native error text unchanged', async () => {
    fake.fail('close_tab', 'Tab not found: tab_1');
    await expect(invoke('close_tab', {})).rejects.toBe('Tab not found: tab_1');
  });

  it('rejects with BridgeUnavailableError outside the shell', async () => {
    fake.uninstall();
    await expect(invoke('show_window')).rejects.toBeInstanceOf(BridgeUnavailableError);
  });
});

describe('events', () => {
  it('registers through plugin:event|listen, delivers payloads and unlistens by event id', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<string>('tab-closed', (e) => seen.push(e.payload));
    expect(fake.callsOf('plugin:event|listen')[0]).toMatchObject({ event: 'tab-closed', target: { kind: 'Any' } });

    fake.fire('tab-closed', 'tab_1');
    await unlisten();
    fake.fire('tab-closed', 'tab_2');

    expect(seen).toEqual(['tab_1']);
    expect(fake.callsOf('plugin:event|unlisten')[0]).toMatchObject({ event: 'tab-closed' });
    expect(fake.listenerCount('tab-closed')).toBe(0);
  });

  it('listens on a window with that window as target', async () => {
    await getCurrentWindow().listen('keyboard-shortcut', () => undefined);
    expect(fake.callsOf('plugin:event|listen')[0]).toMatchObject({
      target: { kind: 'Webview', label: 'detached_1' }
    });
  });

  it('registers several listeners in one call and removes each on its own', async () => {
    const seen: unknown[] = [];
    const [stopClosed, stopDrop] = await onEvents(
      [
        { event: 'tab-closed', handler: (id) => seen.push(['closed', id]) },
        { event: 'open-new-tab', handler: (url, e) => seen.push(['new', url, e.event]) }
      ],
      { window: 'main' }
    );
    expect(fake.callsOf('plugin:event|listen')).toEqual([
      {
        listeners: [
          { event: 'tab-closed', target: { kind: 'Webview', label: 'main' }, handler: expect.any(Number) },
          { event: 'open-new-tab', target: { kind: 'Webview', label: 'main' }, handler: expect.any(Number) }
        ]
      }
    ]);

    fake.fire('tab-closed', 'tab_1');
    fake.fire('open-new-tab', 'https://a.example/');
    await stopClosed();
    fake.fire('tab-closed', 'tab_2');
    expect(seen).toEqual([
      ['closed', 'tab_1'],
      ['new', 'https://a.example/', 'open-new-tab']
    ]);
    expect(fake.listenerCount('tab-closed')).toBe(0);
    expect(fake.listenerCount('open-new-tab')).toBe(1);
    await stopDrop();
    expect(fake.listenerCount('open-new-tab')).toBe(0);
    expect(await onEvents([])).toEqual([]);
    expect(fake.callsOf('plugin:event|listen')).toHaveLength(1);
  });

  it('emits to everyone and to one target', async () => {
    await emit('navigate-to-welcome');
    await emitTo('main', 'refresh-webviews', { a: 1 });
    expect(fake.callsOf('plugin:event|emit')).toEqual([{ event: 'navigate-to-welcome', payload: undefined }]);
    expect(fake.callsOf('plugin:event|emit_to')).toEqual([
      { target: 'main', event: 'refresh-webviews', payload: { a: 1 } }
    ]);
  });
});

describe('window operations', () => {
  const cases: [string, (w: ReturnType<typeof getCurrentWindow>) => Promise<unknown>, string][] = [
    ['minimize', (w) => w.minimize(), 'plugin:window|minimize'],
    ['unminimize', (w) => w.unminimize(), 'plugin:window|unminimize'],
    ['toggleMaximize', (w) => w.toggleMaximize(), 'plugin:window|toggle_maximize'],
    ['hide', (w) => w.hide(), 'plugin:window|hide'],
    ['close', (w) => w.close(), 'plugin:window|close'],
    ['setFocus', (w) => w.setFocus(), 'plugin:window|set_focus'],
    ['isMaximized', (w) => w.isMaximized(), 'plugin:window|is_maximized'],
    ['innerSize', (w) => w.innerSize(), 'plugin:window|inner_size']
  ];

  it.each(cases)('%s sends %s with the window label', async (_name, call, cmd) => {
    fake.handle(cmd, () => 'reply');
    await expect(call(getCurrentWindow())).resolves.toBe('reply');
    expect(fake.callsOf(cmd)).toEqual([{ label: 'detached_1' }]);
  });

  it('lists windows as handles', async () => {
    fake.handle('plugin:window|get_all_windows', () => ['main', 'settings']);
    expect((await getAllWindows()).map((w) => w.label)).toEqual(['main', 'settings']);
  });

  it('passes resize payloads to the handler', async () => {
    const sizes: unknown[] = [];
    await getCurrentWindow().onResized((size) => sizes.push(size));
    fake.fire('velk://resize', { width: 800, height: 600 });
    expect(sizes).toEqual([{ width: 800, height: 600 }]);
  });

});

describe('close requests', () => {
  beforeEach(() => {
    fake.handle('plugin:window|destroy', () => null);
  });

  it('destroys the window once, after every follower ran, unless one refused', async () => {
    const ran: string[] = [];
    let refuse = true;
    const window = getCurrentWindow();
    const removeSaver = await window.onCloseRequested(async () => {
      await Promise.resolve();
      ran.push('saver');
    });
    const removeGuard = await window.onCloseRequested((event) => {
      ran.push('guard');
      if (refuse) event.preventDefault();
    });
    expect(fake.listenerCount('velk://close-requested')).toBe(1);

    fake.fire('velk://close-requested');
    await flushPromises();
    expect(ran).toEqual(['saver', 'guard']);
    expect(fake.callsOf('plugin:window|destroy')).toEqual([]);

    refuse = false;
    fake.fire('velk://close-requested');
    await flushPromises();
    expect(fake.callsOf('plugin:window|destroy')).toEqual([{ label: 'detached_1' }]);

    // With one follower gone the other still decides; with none the native side does.
    await removeSaver();
    expect(fake.listenerCount('velk://close-requested')).toBe(1);
    await removeGuard();
    expect(fake.listenerCount('velk://close-requested')).toBe(0);
  });

  it('gives the closing back to the native side when the last follower goes', async () => {
    const remove = await getCurrentWindow().onCloseRequested(() => undefined);
    await remove();
    await remove();
    expect(fake.listenerCount('velk://close-requested')).toBe(0);
    fake.fire('velk://close-requested');
    await flushPromises();
    expect(fake.callsOf('plugin:window|destroy')).toEqual([]);
  });

  it('still closes when a follower fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const remove = await getCurrentWindow().onCloseRequested(() => {
      throw new Error('save failed');
    });
    fake.fire('velk://close-requested');
    await flushPromises();
    expect(fake.callsOf('plugin:window|destroy')).toEqual([{ label: 'detached_1' }]);
    await remove();
  });
});

describe('updater', () => {
  it('passes a channel with the download and hands its messages on in order', async () => {
    const seen: unknown[] = [];
    fake.handle('plugin:updater|download_and_install', (args) => {
      const channel = args.onEvent as number;
      fake.sendToChannel(channel, { event: 'Started', data: { contentLength: 10 } });
      fake.sendToChannel(channel, { event: 'Progress', data: { chunkLength: 4 } });
      fake.sendToChannel(channel, { event: 'Finished' });
      return null;
    });
    await updater.downloadAndInstall({ rid: 7, version: '0.6.0' }, (event) => seen.push(event));
    expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([{ onEvent: expect.any(Number), rid: 7 }]);
    expect(seen).toEqual([
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 4 } },
      { event: 'Finished' }
    ]);
  });

  it('rejects with the failure and hands on nothing after it', async () => {
    let channel = 0;
    fake.handle('plugin:updater|download_and_install', (args) => {
      channel = args.onEvent as number;
      return Promise.reject('signature check failed');
    });
    const seen: unknown[] = [];
    await expect(updater.downloadAndInstall({ rid: 1, version: '0.6.0' }, (e) => seen.push(e))).rejects.toBe(
      'signature check failed'
    );
    fake.sendToChannel(channel, { event: 'Progress', data: { chunkLength: 1 } });
    expect(seen).toEqual([]);
  });
});

describe('web views', () => {
  it('lists web views and addresses each operation by label', async () => {
    const list = [{ label: 'tab_1', windowLabel: 'main', position: { x: 0, y: 80 }, size: { width: 10, height: 10 }, visible: true }];
    fake.handle('plugin:webview|get_all_webviews', () => list);
    for (const cmd of ['set_webview_zoom', 'set_webview_position', 'webview_show', 'webview_close']) {
      fake.handle(`plugin:webview|${cmd}`, () => null);
    }
    expect(await getAllWebviews()).toEqual(list);
    const tab = webview('tab_1');
    await tab.setZoom(1.2);
    await tab.setPosition({ x: 1, y: 2 });
    await tab.show();
    await tab.close();
    expect(fake.calls.slice(1).map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:webview|set_webview_zoom', { label: 'tab_1', value: 1.2 }],
      ['plugin:webview|set_webview_position', { label: 'tab_1', value: { x: 1, y: 2 } }],
      ['plugin:webview|webview_show', { label: 'tab_1' }],
      ['plugin:webview|webview_close', { label: 'tab_1' }]
    ]);
  });
});

describe('plugins', () => {
  it('sends path, fs, opener and updater commands with their arguments', async () => {
    fake
      .handle('plugin:path|resolve_directory', (a) => `/res/${a.path}`)
      .handle('plugin:path|join', (a) => (a.paths as string[]).join('/'))
      .handle('plugin:fs|read_text_file', () => '{}')
      .handle('plugin:fs|exists', () => true)
      .handle('plugin:opener|open_url', () => null)
      .handle('plugin:updater|check', () => null);

    expect(await resolveDirectory('Resource', 'lang/nl.json')).toBe('/res/lang/nl.json');
    expect(fake.callsOf('plugin:path|resolve_directory')).toEqual([{ directory: 'Resource', path: 'lang/nl.json' }]);
    expect(await join('a', 'b')).toBe('a/b');
    expect(await readTextFile('/x')).toBe('{}');
    await readTextFile('lang/nl.json', { baseDir: 'Resource' });
    expect(fake.callsOf('plugin:fs|read_text_file')).toEqual([
      { path: '/x' },
      { path: 'lang/nl.json', baseDir: 'Resource' }
    ]);
    expect(await exists('/x')).toBe(true);
    await openUrl('https://velk.example/demo');
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://velk.example/demo' }]);
    expect(await updater.check()).toBeNull();
  });
});

describe('log', () => {
  it('writes records through the log plugin with their level', async () => {
    fake.handle('plugin:log|log', () => null);
    await log.error('boom');
    await log.warn('careful');
    await log.info('note');
    expect(fake.callsOf('plugin:log|log').map((a) => [a.level, a.message])).toEqual([
      [5, 'boom'],
      [4, 'careful'],
      [3, 'note']
    ]);
  });

  it('falls back to the console when the plugin refuses or the bridge is missing', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake.fail('plugin:log|log', 'Command plugin:log|log not allowed by ACL');
    await expect(log.error('first')).resolves.toBeUndefined();
    fake.uninstall();
    await expect(log.error('second')).resolves.toBeUndefined();
    expect(consoleError.mock.calls.map((c) => c[0])).toEqual(['first', 'second']);
  });

  it('prints native log events in the console without terminal escapes', async () => {
    const consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await log.attachConsole();
    fake.fire('log://log', { level: 4, message: '\u001b[33mWARN\u001b[0m disk nearly full' });
    expect(consoleWarn).toHaveBeenCalledWith('WARN disk nearly full');
  });
});

describe('drag regions', () => {
  it('starts a native move from a region but not from a control inside it', async () => {
    fake.handle('plugin:window|start_dragging', () => null);
    document.body.innerHTML = '<div data-velk-drag-region><span id="title">T</span><button id="b">x</button></div>';
    const remove = installDragRegions(document);
    const press = (id: string) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));

    press('b');
    press('title');
    await flushPromises();
    remove();
    press('title');
    await flushPromises();

    expect(fake.callsOf('plugin:window|start_dragging')).toEqual([{ label: 'detached_1' }]);
  });
});
