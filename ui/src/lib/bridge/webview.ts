// Web views of the application: the shell pages of all windows, the sign-in web view and
// the tab web views. Positions and sizes are physical pixels.

import { currentLabels, invoke } from './core';
import type { PhysicalPosition, PhysicalSize } from './window';

export interface WebviewInfo {
  label: string;
  windowLabel: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  visible: boolean;
}

export class WebviewHandle {
  constructor(readonly label: string) {}

  position() {
    return invoke<PhysicalPosition>('plugin:webview|webview_position', { label: this.label });
  }
  size() {
    return invoke<PhysicalSize>('plugin:webview|webview_size', { label: this.label });
  }
  setPosition(value: PhysicalPosition) {
    return invoke<null>('plugin:webview|set_webview_position', { label: this.label, value });
  }
  setSize(value: PhysicalSize) {
    return invoke<null>('plugin:webview|set_webview_size', { label: this.label, value });
  }
  setZoom(value: number) {
    return invoke<null>('plugin:webview|set_webview_zoom', { label: this.label, value });
  }
  show() {
    return invoke<null>('plugin:webview|webview_show', { label: this.label });
  }
  hide() {
    return invoke<null>('plugin:webview|webview_hide', { label: this.label });
  }
  close() {
    return invoke<null>('plugin:webview|webview_close', { label: this.label });
  }
}

export function getAllWebviews(): Promise<WebviewInfo[]> {
  return invoke<WebviewInfo[]>('plugin:webview|get_all_webviews');
}

export function getCurrentWebview(): WebviewHandle {
  return new WebviewHandle(currentLabels().webviewLabel);
}

export function webview(label: string): WebviewHandle {
  return new WebviewHandle(label);
}
