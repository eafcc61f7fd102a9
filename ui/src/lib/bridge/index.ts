// The only way from the pages to the native side.

export {
  invoke,
  isDesktopShell,
  currentLabels,
  errorText,
  BridgeUnavailableError,
  type VelkBridge,
  type NativeEvent,
  type EventHandler,
  type UnlistenFn,
  type InvokeArgs,
  type ListenEntry
} from './core';
export { listen, listenAll, once, unlisten, emit, emitTo } from './event';
export { Listeners } from './listeners';
export {
  WindowHandle,
  CloseRequestedEvent,
  type CloseRequestHandler,
  getCurrentWindow,
  getAllWindows,
  onDragDrop,
  installDragRegions,
  type PhysicalPosition,
  type PhysicalSize,
  type DragDropPayload
} from './window';
export { WebviewHandle, getAllWebviews, getCurrentWebview, webview, type WebviewInfo } from './webview';
export * as log from './log';
export { openUrl } from './opener';
export { writeClipboardText } from './clipboard';
export { resolveDirectory, resolveResource, join, type BaseDirectory } from './path';
export { readTextFile, exists } from './fs';
export { takeEarlyReading, type EarlyReading } from './early';
export * as updater from './updater';
export type { DownloadEvent, UpdateInfo } from './updater';
export * as autostart from './autostart';
export { relaunch } from './process';
export * as commands from './commands';
export { onEvent, onEvents, emitEvent } from './events';
export type * from './events';
