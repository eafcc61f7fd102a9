// Native windows as the pages see them: the current window, window operations and the
// window events that the native side delivers to a window's main web view.

import { currentLabels, invoke, isDesktopShell } from './core';
import { listen } from './event';
import type { EventHandler, UnlistenFn } from './core';

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface DragDropPayload {
  paths: string[];
  position: PhysicalPosition;
}

// Handed to close-request handlers. While a page listens for close requests the native
// side no longer closes the window itself; unless a handler prevents it, the window is
// destroyed once every handler of the page has run.
export class CloseRequestedEvent {
  #prevented = false;
  preventDefault(): void {
    this.#prevented = true;
  }
  isPreventDefault(): boolean {
    return this.#prevented;
  }
}

export type CloseRequestHandler = (event: CloseRequestedEvent) => void | Promise<void>;

// The close-request followers of this page, by window label.
const closeRequestFollowers = new Map<string, { handlers: Set<CloseRequestHandler>; registration: Promise<UnlistenFn> }>();

export class WindowHandle {
  constructor(readonly label: string) {}

  #command<T = null>(name: string): Promise<T> {
    return invoke<T>(`plugin:window|${name}`, { label: this.label });
  }

  show() { return this.#command('show'); }
  hide() { return this.#command('hide'); }
  close() { return this.#command('close'); }
  destroy() { return this.#command('destroy'); }
  minimize() { return this.#command('minimize'); }
  unminimize() { return this.#command('unminimize'); }
  maximize() { return this.#command('maximize'); }
  unmaximize() { return this.#command('unmaximize'); }
  toggleMaximize() { return this.#command('toggle_maximize'); }
  setFocus() { return this.#command('set_focus'); }
  startDragging() { return this.#command('start_dragging'); }
  isMaximized() { return this.#command<boolean>('is_maximized'); }
  isMinimized() { return this.#command<boolean>('is_minimized'); }
  isVisible() { return this.#command<boolean>('is_visible'); }
  isFocused() { return this.#command<boolean>('is_focused'); }
  innerSize() { return this.#command<PhysicalSize>('inner_size'); }
  innerPosition() { return this.#command<PhysicalPosition>('inner_position'); }
  scaleFactor() { return this.#command<number>('scale_factor'); }

  // Listens for an event delivered to this window's web view.
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: this.label });
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return this.listen<PhysicalSize>('velk://resize', (e) => handler(e.payload));
  }

  // Runs `handler` whenever this window comes into view again: its page becomes visible
  // (the window was shown) or the window gains the focus (it was brought to the front).
  async onShown(handler: () => void): Promise<UnlistenFn> {
    const onVisibility = () => {
      if (document.visibilityState === 'visible') handler();
    };
    document.addEventListener('visibilitychange', onVisibility);
    try {
      const unlistenFocus = await this.listen('velk://focus', () => handler());
      return async () => {
        document.removeEventListener('visibilitychange', onVisibility);
        await unlistenFocus();
      };
    } catch (error) {
      document.removeEventListener('visibilitychange', onVisibility);
      throw error;
    }
  }

  onDragDrop(handler: EventHandler<DragDropPayload>): Promise<UnlistenFn> {
    return this.listen<DragDropPayload>('velk://drag-drop', handler);
  }

  // Several parts of a page may follow the requests (one to refuse while busy, one to save
  // what is pending); they share one native listener, so that the window is destroyed once,
  // and only when none of them refused.
  async onCloseRequested(handler: CloseRequestHandler): Promise<UnlistenFn> {
    let entry = closeRequestFollowers.get(this.label);
    if (!entry) {
      const handlers = new Set<CloseRequestHandler>();
      const registration = this.listen('velk://close-requested', () => void this.#runCloseRequest(handlers));
      entry = { handlers, registration };
      closeRequestFollowers.set(this.label, entry);
      registration.catch(() => closeRequestFollowers.delete(this.label));
    }
    const { handlers, registration } = entry;
    handlers.add(handler);
    try {
      await registration;
    } catch (error) {
      handlers.delete(handler);
      throw error;
    }
    return async () => {
      if (!handlers.delete(handler) || handlers.size > 0) return;
      // Without followers the native side closes the window by itself again.
      if (closeRequestFollowers.get(this.label)?.handlers === handlers) closeRequestFollowers.delete(this.label);
      await (await registration)();
    };
  }

  async #runCloseRequest(handlers: Set<CloseRequestHandler>): Promise<void> {
    const event = new CloseRequestedEvent();
    for (const handler of [...handlers]) {
      try {
        await handler(event);
      } catch (error) {
        // A failing follower must not keep the window open for good.
        console.error('Close-request handler failed:', error);
      }
    }
    if (!event.isPreventDefault()) await this.destroy();
  }
}

export function getCurrentWindow(): WindowHandle {
  return new WindowHandle(currentLabels().windowLabel);
}

// Files dropped from the desktop onto any of the program's windows.
export function onDragDrop(handler: EventHandler<DragDropPayload>): Promise<UnlistenFn> {
  return listen<DragDropPayload>('velk://drag-drop', handler);
}

export async function getAllWindows(): Promise<WindowHandle[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.map((label) => new WindowHandle(label));
}

const DRAG_REGION_ATTRIBUTE = 'data-velk-drag-region';
const INTERACTIVE = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA']);

// Whether a press on `target` belongs to a control inside the region rather than to the
// region itself: native controls, HTML5 drag sources, tabs (which have a drag of their own)
// and the library's custom elements.
function pressesControl(target: Element, region: Element): boolean {
  for (let el: Element | null = target; el && el !== region; el = el.parentElement) {
    if (INTERACTIVE.has(el.tagName) || el.tagName.startsWith('VELK-')) return true;
    if (el.getAttribute('draggable') === 'true' || el.getAttribute('role') === 'tab') return true;
  }
  return false;
}

// Makes elements marked with the drag-region attribute move the undecorated native
// window: a primary-button press starts the native move, a double click toggles
// maximise. Controls inside a region keep their own clicks. Returns the removal.
export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !isDesktopShell()) return;
    const target = event.target instanceof Element ? event.target : null;
    const region = target?.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
    if (!target || !region || pressesControl(target, region)) return;
    const window = getCurrentWindow();
    const operation =
      event.detail === 2
        ? invoke('plugin:window|internal_toggle_maximize', { label: window.label })
        : window.startDragging();
    operation.catch((error) => console.error('Window drag failed:', error));
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
