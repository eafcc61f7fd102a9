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
  type InvokeArgs
} from './core';
export { listen, once, unlisten, emit, emitTo } from './event';
export {
  WindowHandle,
  CloseRequestedEvent,
  getCurrentWindow,
  getAllWindows,
  installDragRegions,
  type PhysicalPosition,
  type PhysicalSize,
  type DragDropPayload
} from './window';
export { WebviewHandle, getAllWebviews, getCurrentWebview, webview, type WebviewInfo } from './webview';
export * as log from './log';
export { openUrl } from './opener';
export { resolveDirectory, resolveResource, join, type BaseDirectory } from './path';
export { readTextFile, exists } from './fs';
export * as updater from './updater';
