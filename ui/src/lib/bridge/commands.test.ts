import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import { COMMAND_NAMES } from './commands';
import { FakeBridge, installFakeBridge } from './testing';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '../../..');

// The native build lists its command names in its tree (tools/command_list). The test
// command names that tree in VELK_GENERATED_DIR and needs the list; run on its own, the
// test looks in the usual build folder and is skipped, saying so, when there is none.
const generatedDir = process.env.VELK_GENERATED_DIR ?? join(uiRoot, '../build/generated');
const namesFile = join(generatedDir, 'command-names.json');
const required = process.env.VELK_GENERATED_DIR !== undefined;
const haveNames = existsSync(namesFile);
if (!haveNames && !required) {
  console.warn(`SKIPPED: the check of the command names against the native table: no ${namesFile} (build the program first)`);
}

describe('native command names', () => {
  it.skipIf(!haveNames && !required)('every command the pages send is in the native command table', () => {
    expect(existsSync(namesFile), `${namesFile} is missing`).toBe(true);
    const native: unknown = JSON.parse(readFileSync(namesFile, 'utf8'));
    expect(Array.isArray(native) && native.length > 0).toBe(true);
    const missing = COMMAND_NAMES.filter((name) => !(native as string[]).includes(name));
    expect(missing).toEqual([]);
  });

  it('names each command once', () => {
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });
});

describe('command wrappers', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => fake.uninstall());

  // Every wrapper, with arguments where it takes some, and what it must send.
  const rect = { x: 0, y: 40, width: 800, height: 600 };
  const tab = { id: 'tab_1', title: 't', url: 'u', current_url: null, active: true, window_id: 'main' };
  const cases: [keyof typeof commands, unknown[], string, Record<string, unknown>][] = [
    ['getAppConfig', [], 'get_app_config', {}],
    ['updateAppConfig', [{ theme: 'dark' }], 'update_app_config', { config: { theme: 'dark' } }],
    ['saveAppConfigImmediate', [], 'save_app_config_immediate', {}],
    ['getWindowLayout', ['main'], 'get_window_layout', { windowId: 'main' }],
    ['openTab', ['main', tab], 'open_tab', { windowId: 'main', tabConfig: tab }],
    ['closeTab', ['main', 'tab_1'], 'close_tab', { windowId: 'main', tabId: 'tab_1' }],
    ['closeAllTabs', ['main'], 'close_all_tabs', { windowId: 'main' }],
    ['reorderTabs', ['main', 0, 2], 'reorder_tabs', { windowId: 'main', from: 0, to: 2, isRightPane: false }],
    ['setActiveTab', ['main', 'tab_1'], 'set_active_tab', { windowId: 'main', tabId: 'tab_1' }],
    ['moveTabToPane', ['main', 'tab_1', true], 'move_tab_to_pane', { windowId: 'main', tabId: 'tab_1', isRightPane: true }],
    ['detachTab', ['main', 'tab_1'], 'detach_tab', { windowId: 'main', tabId: 'tab_1' }],
    ['detachTab', ['main', 'tab_1', { x: 10, y: 20 }], 'detach_tab',
      { windowId: 'main', tabId: 'tab_1', screenPosition: { x: 10, y: 20 } }],
    ['attachTab', ['detached_1', 'main', tab, 1], 'attach_tab',
      { detachedWindowId: 'detached_1', targetWindowId: 'main', tabConfig: tab, position: 1 }],
    ['openSettingsWindow', [], 'open_settings_window', {}],
    ['openUpdaterWindow', [], 'open_updater_window', {}],
    ['showWindow', [], 'show_window', {}],
    ['createTabWebview', ['main', 'tab_1', 'https://a', rect], 'create_tab_webview',
      { windowLabel: 'main', tabId: 'tab_1', url: 'https://a', ...rect }],
    ['showWebview', ['tab_1'], 'show_webview', { webviewId: 'tab_1' }],
    ['refreshWebview', ['tab_1'], 'refresh_webview', { webviewId: 'tab_1' }],
    ['setFocusedWebview', ['tab_1'], 'set_focused_webview', { tabId: 'tab_1' }],
    ['getCurrentUrl', ['main', 'tab_1'], 'get_current_url', { windowId: 'main', tabId: 'tab_1' }],
    ['changeWebviewThemes', ['dark'], 'change_webview_themes', { theme: 'dark' }],
    ['showZoomIndicator', [1.2], 'show_zoom_indicator', { zoomLevel: 1.2 }],
    ['injectWebviewScript', ['tab_1'], 'inject_webview_script', { tabId: 'tab_1' }],
    ['injectWebviewScript', ['velk-login', 'x()'], 'inject_webview_script', { tabId: 'velk-login', script: 'x()' }],
    ['createLoginWebview', ['main', 'https://p', rect], 'create_login_webview',
      { windowLabel: 'main', initialUrl: 'https://p', ...rect }],
    ['showLoginWebview', [], 'show_login_webview', {}],
    ['hideLoginWebview', [], 'hide_login_webview', {}],
    ['closeLoginWebview', [], 'close_login_webview', {}],
    ['navigateLoginWebview', ['https://p'], 'navigate_login_webview', { url: 'https://p' }],
    ['navigateLoginCallback', ['https://c'], 'navigate_login_callback', { callbackUrl: 'https://c' }],
    ['navigateTabCallback', ['tab_1', 'https://c'], 'navigate_tab_callback', { tabId: 'tab_1', callbackUrl: 'https://c' }],
    ['sendKantoApps', ['[]'], 'send_kanto_apps', { data: '[]' }],
    ['restoreCookies', [], 'restore_cookies', {}],
    ['saveCookies', [], 'save_cookies', {}],
    ['clearCookies', [], 'clear_cookies', {}],
    ['processFileDrop', ['main', ['/a'], { x: 1, y: 2 }], 'process_file_drop',
      { windowId: 'main', filePaths: ['/a'], position: { x: 1, y: 2 } }],
    ['handleFileDrop', ['tab_1', ['/a'], { x: 1, y: 2 }], 'handle_file_drop',
      { webviewId: 'tab_1', filePaths: ['/a'], position: { x: 1, y: 2 } }],
    ['showNotification', ['T', 'body'], 'show_notification', { title: 'T', state: 'body' }],
    ['closeAllDetachedWindows', [], 'close_all_detached_windows', {}],
    ['exportLogs', [], 'export_logs', {}],
    ['openDownloadsFolder', [], 'open_downloads_folder', {}]
  ];

  it('writes a call for a script in a hosted page through that page\'s bridge', async () => {
    fake.handle('send_kanto_apps', () => 'reply');
    const call = new Function('data', `return ${commands.injectedCall('send_kanto_apps', '{ data: data }')};`);
    await expect(call(null)).resolves.toBe('reply');
    expect(fake.calls).toEqual([{ cmd: 'send_kanto_apps', args: { data: null } }]);
  });

  it.each(cases)('%s sends %s', async (wrapper, args, name, sent) => {
    fake.handle(name, () => 'reply');
    const call = commands[wrapper] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).resolves.toBe('reply');
    expect(fake.calls).toEqual([{ cmd: name, args: sent }]);
  });

  it('has a case for every command it names', () => {
    expect(new Set(cases.map(([, , name]) => name))).toEqual(new Set(COMMAND_NAMES));
  });
});

// Only the bridge talks to the native side: everywhere else commands go through the
// wrappers above and events through onEvent and emitEvent, so that no page sends a name
// that the checks here do not see.
describe('the way to the native side', () => {
  const src = join(uiRoot, 'src');
  function sources(dir: string): string[] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      // The bridge itself, and the test support that stands in for the native side.
      if (entry.isDirectory()) return [join(src, 'lib/bridge'), join(src, 'lib/testing')].includes(path) ? [] : sources(path);
      return /\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name) ? [path] : [];
    });
  }
  const RAW_NAMES = new Set(['invoke', 'listen', 'once', 'emit', 'emitTo']);
  const OPEN_MODULES = new Set(['$lib/bridge', '$lib/bridge/commands', '$lib/bridge/events']);

  // What a file takes from the bridge that only the bridge itself should use.
  function rawUses(text: string): string[] {
    const found: string[] = [];
    for (const [, names, from] of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*'(\$lib\/bridge[^']*)'/g)) {
      if (!OPEN_MODULES.has(from)) found.push(from);
      for (const name of names.split(',').map((n) => n.trim().split(/\s+as\s+/)[0]))
        if (RAW_NAMES.has(name)) found.push(name);
    }
    if (/\.(listen|once)\s*(<[^>]*>)?\s*\(/.test(text)) found.push('.listen');
    if (text.includes('__VELK__')) found.push('__VELK__');
    return found;
  }

  it('is taken through the typed wrappers outside the bridge', () => {
    const offenders = sources(src)
      .map((file) => [relative(src, file), rawUses(readFileSync(file, 'utf8'))] as const)
      .filter(([, uses]) => uses.length > 0);
    expect(offenders).toEqual([]);
  });

  it('recognises what it forbids', () => {
    expect(rawUses("import { invoke, log } from '$lib/bridge';")).toEqual(['invoke']);
    expect(rawUses("import { listen as l } from '$lib/bridge';")).toEqual(['listen']);
    expect(rawUses("import { x } from '$lib/bridge/core';")).toEqual(['$lib/bridge/core']);
    expect(rawUses('getCurrentWindow().listen<string>("x", f)')).toEqual(['.listen']);
    expect(rawUses("import { commands, onEvent } from '$lib/bridge'; this.emit('value');")).toEqual([]);
  });
});
