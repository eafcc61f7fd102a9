import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { makeTab } from '$lib/testing/tabs';
import type { TabConfig } from '$lib/types';
import type { TabBarContext, TabDrag as TabDragType } from './tabDrag.svelte';

// A bar at x 100..700, y 0..40, in a page of 1200 x 800; three tabs of 100 px with 4 px gaps.
const WRAPPER = { left: 100, right: 700, top: 0, bottom: 40, width: 600 };
const BODY = { left: 0, right: 1200, top: 0, bottom: 800, width: 1200 };
const SPANS = [
  { left: 0, width: 100 },
  { left: 104, width: 100 },
  { left: 208, width: 100 }
];

const tab = (id: string, right = false) => makeTab(id, 'main', false, right);

describe('pointer drag of a tab bar', () => {
  let fake: FakeBridge;
  let drag: TabDragType;
  let clock: number;
  let bar: TabBarContext & { tabs: TabConfig[]; split: boolean; activated: string[]; placed: number[] };
  let element: { setPointerCapture: ReturnType<typeof vi.fn>; releasePointerCapture: ReturnType<typeof vi.fn> };

  async function make(options: { rightPane?: boolean; tabs?: TabConfig[]; left?: number; split?: boolean } = {}) {
    const { TabDrag } = await import('./tabDrag.svelte');
    const tabs = options.tabs ?? [tab('a'), tab('b'), tab('c')];
    bar = {
      windowLabel: 'main',
      rightPane: options.rightPane ?? false,
      tabs,
      split: options.split ?? false,
      activated: [],
      placed: [],
      paneTabs: () => bar.tabs,
      leftTabCount: () => options.left ?? tabs.length,
      splitOn: () => bar.split,
      placeActiveIndicator: (ms) => bar.placed.push(ms),
      activate: async (id) => {
        bar.activated.push(id);
      }
    };
    drag = new TabDrag({ wrapper: () => WRAPPER, tabs: () => SPANS, body: () => BODY }, bar, { now: () => clock });
  }

  // Presses tab `index` at (x, 20) and moves to each point, 20 ms apart.
  function pressAndMove(index: number, x: number, points: [number, number][]) {
    drag.press({ button: 0, x, y: 20, pointerId: 7, element: element as unknown as Element, onCloseButton: false }, index, bar.tabs[index]);
    for (const [px, py] of points) {
      clock += 20;
      drag.move(px, py);
    }
  }

  const commandsSent = () =>
    fake.calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => `${c.cmd} ${JSON.stringify(c.args)}`);

  beforeEach(async () => {
    vi.resetModules();
    fake = installFakeBridge();
    fake.handle('plugin:log|log', () => null);
    for (const cmd of ['reorder_tabs', 'move_tab_to_pane', 'detach_tab', 'set_focused_webview', 'show_notification']) {
      fake.handle(cmd, () => null);
    }
    fake.handle('get_current_url', () => 'https://app.velk.example/overzicht');
    clock = 1000;
    element = { setPointerCapture: vi.fn(), releasePointerCapture: vi.fn() };
    await make();
  });

  afterEach(() => {
    fake.uninstall();
    document.body.classList.remove('is-dragging');
    vi.useRealTimers();
  });

  it.each([
    ['5 px does not start a drag', 5, false],
    ['6 px starts one', 6, true],
    ['-6 px starts one', -6, true]
  ])('%s', (_name, dx, dragging) => {
    pressAndMove(0, 150, [[150 + dx, 20]]);
    expect(drag.dragging).toBe(dragging);
    expect(document.body.classList.contains('is-dragging')).toBe(dragging);
  });

  it('also counts vertical movement', () => {
    pressAndMove(0, 150, [[150, 26]]);
    expect(drag.dragging).toBe(true);
  });

  it('handles a move at most once per 16 ms', () => {
    pressAndMove(0, 150, [[160, 20]]);
    clock += 10;
    drag.move(360, 20); // over tab 2, too soon
    expect(drag.dropIndex).toBe(0);
    clock += 6;
    drag.move(360, 20);
    expect(drag.dropIndex).toBe(2);
  });

  it('ignores moves without a press, and presses of other buttons or the close button', () => {
    drag.move(400, 20);
    drag.press({ button: 2, x: 150, y: 20, pointerId: 1, element: element as unknown as Element, onCloseButton: false }, 0, bar.tabs[0]);
    drag.press({ button: 0, x: 150, y: 20, pointerId: 1, element: element as unknown as Element, onCloseButton: true }, 0, bar.tabs[0]);
    clock += 20;
    drag.move(400, 20);
    expect(drag.draggedTabId).toBeNull();
    expect(element.setPointerCapture).not.toHaveBeenCalled();
  });

  it.each([
    // [name, pressed index, moves, drop index, indicator]
    ['first over the third: right edge of the third', 0, [[160, 20], [360, 20]], 2, 'display: block; left: 308px; opacity: 1;'],
    ['third over the first: left edge of the first', 2, [[350, 20], [150, 20]], 0, 'display: block; left: 0px; opacity: 1;'],
    ['hovering the pressed tab keeps the last place', 0, [[160, 20], [250, 20], [150, 20]], 1, 'display: block; left: 204px; opacity: 1;'],
    ['a gap between tabs changes nothing', 0, [[160, 20], [202, 20]], 0, 'display: none;'],
    ['left of the bar changes nothing', 1, [[90, 20]], 1, 'display: none;'],
    ['right of the bar changes nothing', 1, [[720, 20]], 1, 'display: none;']
  ] as const)('%s', (_name, index, moves, dropIndex, indicator) => {
    pressAndMove(index, 100 + SPANS[index].left + 50, moves as unknown as [number, number][]);
    expect(drag.dropIndex).toBe(dropIndex);
    expect(drag.dropIndicatorStyle).toBe(indicator);
  });

  it('finds the hovered tab in a strip scrolled along by 200 px', async () => {
    const { TabDrag } = await import('./tabDrag.svelte');
    drag = new TabDrag({ wrapper: () => WRAPPER, tabs: () => SPANS, body: () => BODY, scrollLeft: () => 200 }, bar, {
      now: () => clock
    });
    // The pressed first tab lies scrolled out of view; 50 px into the bar is the third tab.
    pressAndMove(0, 110, [[120, 20], [150, 20]]);
    expect(drag.dropIndex).toBe(2);
    expect(drag.dropIndicatorStyle).toBe('display: block; left: 308px; opacity: 1;');
  });

  it('reorders on release over the bar and activates the tab now at the drop index', async () => {
    pressAndMove(0, 150, [[160, 20], [250, 20], [150, 20]]);
    await drag.release(150, 20);
    expect(commandsSent()).toEqual(['reorder_tabs {"windowId":"main","from":0,"to":1,"isRightPane":false}']);
    expect(bar.activated).toEqual(['b']);
    expect(bar.placed).toEqual([150]);
    expect(drag.dragging).toBe(false);
    expect(drag.dropIndicatorStyle).toBe('display: none;');
    expect(element.releasePointerCapture).toHaveBeenCalledWith(7);
  });

  it('does nothing on a release without a drag (the click activates)', async () => {
    pressAndMove(1, 250, [[253, 20]]);
    await drag.release(253, 20);
    expect(commandsSent()).toEqual([]);
    expect(drag.draggedTabId).toBeNull();
  });

  // Release points for a left bar with three left tabs, no split view.
  it.each([
    ['below the bar in the right half: to the right pane', [900, 300], { split: false }, ['move_tab_to_pane {"windowId":"main","tabId":"a","isRightPane":true}', 'set_focused_webview {"tabId":"a"}']],
    ['over the bar in the right half: reorder', [650, 30], { split: false }, ['reorder_tabs {"windowId":"main","from":0,"to":2,"isRightPane":false}']],
    ['25 px below the bar in the right half: reorder', [650, 65], { split: false }, ['reorder_tabs {"windowId":"main","from":0,"to":2,"isRightPane":false}']],
    ['26 px below the bar in the right half: to the right pane', [650, 66], { split: false }, ['move_tab_to_pane {"windowId":"main","tabId":"a","isRightPane":true}', 'set_focused_webview {"tabId":"a"}']],
    ['the last left tab never moves', [900, 300], { left: 1 }, []],
    ['in the left half below the bar: reorder', [300, 300], { split: false }, ['reorder_tabs {"windowId":"main","from":0,"to":2,"isRightPane":false}']]
  ] as const)('left bar, %s', async (_name, [x, y], options, expected) => {
    vi.useFakeTimers();
    await make(options);
    pressAndMove(0, 150, [[160, 20], [360, 20]]);
    const released = drag.release(x, y);
    await vi.runAllTimersAsync();
    await released;
    expect(commandsSent()).toEqual(expected);
    expect(document.body.classList.contains('is-dragging')).toBe(false);
  });

  it.each([
    ['with split view on: to the left pane', true, ['move_tab_to_pane {"windowId":"main","tabId":"r1","isRightPane":false}', 'set_focused_webview {"tabId":"r1"}']],
    ['with split view off: nothing moves', false, []]
  ])('right bar released in the left half %s', async (_name, split, expected) => {
    vi.useFakeTimers();
    await make({ rightPane: true, tabs: [tab('r1', true), tab('r2', true)], split });
    pressAndMove(0, 150, [[160, 20]]);
    const released = drag.release(200, 400);
    await vi.runAllTimersAsync();
    await released;
    expect(commandsSent()).toEqual(expected);
  });

  it.each([
    ['at the screen point of the release', { x: 1340, y: 64 }, ',"screenPosition":{"x":1340,"y":64}'],
    ['without a screen point (centred)', undefined, '']
  ])('detaches a tab released outside the window %s', async (_name, screen, extra) => {
    pressAndMove(1, 250, [[260, 20]]);
    await drag.release(1300, 20, screen);
    expect(commandsSent()).toEqual([
      'get_current_url {"windowId":"main","tabId":"b"}',
      `detach_tab {"windowId":"main","tabId":"b"${extra}}`
    ]);
  });

  it('refuses to detach a restricted page: notification and a 3 s warning', async () => {
    vi.useFakeTimers();
    fake.handle('get_current_url', () => 'https://app.velk.example/inputinkoopfactuur/12');
    pressAndMove(1, 250, [[260, 20]]);
    await drag.release(250, -10);
    expect(commandsSent().map((c) => c.split(' ')[0])).toEqual(['get_current_url', 'show_notification']);
    expect(fake.emitted.map((e) => e.event)).not.toContain('show-restricted-tab-warning');
    expect(drag.warnedTabId).toBe('b');
    await vi.advanceTimersByTimeAsync(2999);
    expect(drag.warnedTabId).toBe('b');
    await vi.advanceTimersByTimeAsync(1);
    expect(drag.warnedTabId).toBeNull();
  });

  it.each([
    ['the address lookup fails', 'get_current_url', 'Window not found: b'],
    ['the native side refuses (only tab)', 'detach_tab', 'Cannot detach the only tab']
  ])('logs a failed detach when %s', async (_name, cmd, text) => {
    fake.fail(cmd, text);
    pressAndMove(1, 250, [[260, 20]]);
    await drag.release(250, 900);
    const logged = fake.callsOf('plugin:log|log').map((a) => a.message);
    expect(logged).toContain(`[TabContainer] Failed to detach tab: ${text}`);
    expect(document.body.classList.contains('is-dragging')).toBe(false);
  });

  it('releases the capture and the body class when the bar goes away mid-drag', () => {
    pressAndMove(0, 150, [[170, 20]]);
    drag.dispose();
    expect(element.releasePointerCapture).toHaveBeenCalledWith(7);
    expect(document.body.classList.contains('is-dragging')).toBe(false);
  });

  it('survives a capture that cannot be taken or released', async () => {
    element.setPointerCapture.mockImplementation(() => {
      throw new Error('InvalidPointerId');
    });
    pressAndMove(0, 150, [[160, 20], [360, 20]]);
    await drag.release(400, 20);
    await flushPromises();
    expect(commandsSent()).toEqual(['reorder_tabs {"windowId":"main","from":0,"to":2,"isRightPane":false}']);
  });
});
