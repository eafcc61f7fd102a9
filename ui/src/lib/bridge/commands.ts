// The program's own commands, one typed wrapper each. Pages and stores send native
// commands only through these. The native build declares every command's arguments
// ($native/native, written from its command table): a name the table does not hold, or a
// wrapper whose keys or types differ from what the native side reads, fails the type
// check. A test checks COMMAND_NAMES against the built table too.
// Each wrapper resolves with the command's reply or rejects with its error text.

import { invoke } from './core';
import type { AppConfig, ScreenPoint, TabConfig, WindowLayout } from '$lib/types';
import type { CommandArgs, NativeCommandName } from '$native/native';

export const COMMAND_NAMES = [
  // settings
  'get_app_config',
  'update_app_config',
  'save_app_config_immediate',
  // windows and tabs
  'get_window_layout',
  'open_tab',
  'close_tab',
  'close_all_tabs',
  'reorder_tabs',
  'set_active_tab',
  'move_tab_to_pane',
  'detach_tab',
  'attach_tab',
  'open_settings_window',
  'open_updater_window',
  'show_window',
  // web views
  'create_tab_webview',
  'show_webview',
  'refresh_webview',
  'set_focused_webview',
  'get_current_url',
  'change_webview_themes',
  'show_zoom_indicator',
  'inject_webview_script',
  // sign-in
  'create_login_webview',
  'show_login_webview',
  'hide_login_webview',
  'close_login_webview',
  'navigate_login_webview',
  'navigate_login_callback',
  'navigate_tab_callback',
  'send_kanto_apps',
  // cookies, files, notifications, logs
  'restore_cookies',
  'save_cookies',
  'clear_cookies',
  'process_file_drop',
  'handle_file_drop',
  'show_notification',
  'close_all_detached_windows',
  'export_logs',
  'open_downloads_folder'
] as const satisfies readonly NativeCommandName[];

export type CommandName = (typeof COMMAND_NAMES)[number];

export interface FileDropResult {
  success: boolean;
  filesCount: number;
}

// What the commands that answer with more than null resolve with; the native table types
// arguments only.
interface Replies {
  get_app_config: AppConfig;
  get_window_layout: WindowLayout;
  detach_tab: string;
  get_current_url: string;
  restore_cookies: string;
  handle_file_drop: FileDropResult;
  export_logs: string;
}

type Reply<N extends CommandName> = N extends keyof Replies ? Replies[N] : null;

// A command without arguments may be sent without an object.
type ArgsOf<N extends CommandName> = Record<string, never> extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

function send<N extends CommandName>(name: N, ...args: ArgsOf<N>): Promise<Reply<N>> {
  return invoke<Reply<N>>(name, args[0]);
}

export interface Point {
  x: number;
  y: number;
}

// A child web view's place: x and y in logical pixels, width and height in physical ones.
export interface WebviewRect extends Point {
  width: number;
  height: number;
}

export const getAppConfig = () => send('get_app_config');
export const updateAppConfig = (config: AppConfig) => send('update_app_config', { config });
export const saveAppConfigImmediate = () => send('save_app_config_immediate');

export const getWindowLayout = (windowId: string) => send('get_window_layout', { windowId });
export const openTab = (windowId: string, tabConfig: TabConfig) => send('open_tab', { windowId, tabConfig });
export const closeTab = (windowId: string, tabId: string) => send('close_tab', { windowId, tabId });
export const closeAllTabs = (windowId: string) => send('close_all_tabs', { windowId });
export const reorderTabs = (windowId: string, from: number, to: number, isRightPane = false) =>
  send('reorder_tabs', { windowId, from, to, isRightPane });
export const setActiveTab = (windowId: string, tabId: string) => send('set_active_tab', { windowId, tabId });
export const moveTabToPane = (windowId: string, tabId: string, isRightPane: boolean) =>
  send('move_tab_to_pane', { windowId, tabId, isRightPane });
// Resolves with the new window's label. With the screen point where the tab was let go the
// window opens there; without it, centred.
export const detachTab = (windowId: string, tabId: string, screenPosition?: ScreenPoint) =>
  send('detach_tab', screenPosition ? { windowId, tabId, screenPosition } : { windowId, tabId });
export const attachTab = (detachedWindowId: string, targetWindowId: string, tabConfig: TabConfig, position: number) =>
  send('attach_tab', { detachedWindowId, targetWindowId, tabConfig, position });
export const openSettingsWindow = () => send('open_settings_window');
export const openUpdaterWindow = () => send('open_updater_window');
export const showWindow = () => send('show_window');

export const createTabWebview = (windowLabel: string, tabId: string, url: string, rect: WebviewRect) =>
  send('create_tab_webview', { windowLabel, tabId, url, ...rect });
export const showWebview = (webviewId: string) => send('show_webview', { webviewId });
export const refreshWebview = (webviewId: string) => send('refresh_webview', { webviewId });
export const setFocusedWebview = (tabId: string) => send('set_focused_webview', { tabId });
export const getCurrentUrl = (windowId: string, tabId: string) => send('get_current_url', { windowId, tabId });
export const changeWebviewThemes = (theme: 'light' | 'dark') => send('change_webview_themes', { theme });
export const showZoomIndicator = (zoomLevel: number) => send('show_zoom_indicator', { zoomLevel });
// Without `script` the native side injects the tab script itself.
export const injectWebviewScript = (tabId: string, script?: string) =>
  send('inject_webview_script', script === undefined ? { tabId } : { tabId, script });

export const createLoginWebview = (windowLabel: string, initialUrl: string, rect: WebviewRect) =>
  send('create_login_webview', { windowLabel, initialUrl, ...rect });
export const showLoginWebview = () => send('show_login_webview');
export const hideLoginWebview = () => send('hide_login_webview');
export const closeLoginWebview = () => send('close_login_webview');
export const navigateLoginWebview = (url: string) => send('navigate_login_webview', { url });
export const navigateLoginCallback = (callbackUrl: string) => send('navigate_login_callback', { callbackUrl });
export const navigateTabCallback = (tabId: string, callbackUrl: string) =>
  send('navigate_tab_callback', { tabId, callbackUrl });
// Sent from the portal page inside the sign-in view (see injectedCall): the JSON text of
// its application list, or null.
export const sendKantoApps = (data: string | null) => send('send_kanto_apps', { data });

// Scripts evaluated inside hosted pages cannot import this module. This is the text of an
// expression that sends `name` there, through the page bridge of that web view, with the
// argument object that `argsExpression` evaluates to; it yields the command's promise.
export function injectedCall(name: CommandName, argsExpression: string): string {
  return `window.__VELK__.invoke(${JSON.stringify(name)}, ${argsExpression})`;
}

// Resolves with "No saved cookies found" or "Restored N cookies".
export const restoreCookies = () => send('restore_cookies');
export const saveCookies = () => send('save_cookies');
export const clearCookies = () => send('clear_cookies');
export const processFileDrop = (windowId: string, filePaths: string[], position: Point) =>
  send('process_file_drop', { windowId, filePaths, position });
export const handleFileDrop = (webviewId: string, filePaths: string[], position: Point) =>
  send('handle_file_drop', { webviewId, filePaths, position });
export const showNotification = (title: string, state: string) => send('show_notification', { title, state });
export const closeAllDetachedWindows = () => send('close_all_detached_windows');
// Resolves with "Logs exported successfully to: " and the path of the zip.
export const exportLogs = () => send('export_logs');
export const openDownloadsFolder = () => send('open_downloads_folder');
