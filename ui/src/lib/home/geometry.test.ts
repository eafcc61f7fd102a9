import { describe, expect, it } from 'vitest';
import { leftPercent, paneRect, scrollToShow, tabWidth } from './geometry';
import { pageKeyAction } from './pageKeys';
import { tabToShare } from './share';
import { makeTab } from '$lib/testing/tabs';

describe('tab widths', () => {
  it.each([
    [900, 1, 200],
    [900, 2, 200], // 430, capped
    [900, 8, 107],
    [900, 20, 60], // 43, raised
    [400, 3, 120], // exactly 120 stays
    [400, 2, 180]
  ])('a %i px bar with %i tabs gives %i px', (available, count, expected) => {
    expect(tabWidth(available, count)).toBe(expected);
  });
});

describe('keeping the active tab in view', () => {
  // A strip 500 px wide: 460 px for the tabs, 40 for the new-tab button at its right end.
  it.each([
    ['a tab in view stays put', 100, 200, 64, 100],
    ['a tab left of the view brings the strip back to it', 300, 128, 64, 128],
    ['a tab under the new-tab button is brought out from under it', 0, 420, 64, 24],
    ['a tab far right of the view ends at the button', 0, 1216, 64, 820],
    ['the first tab scrolls the strip home', 640, 0, 64, 0]
  ])('%s', (_name, scrollLeft, left, width, expected) => {
    expect(scrollToShow(scrollLeft, 500, left, width)).toBe(expected);
  });
});

describe('split of the tab area', () => {
  it.each([
    ['area left of the middle', 1440, { left: 200, width: 1000 }, 52],
    ['area right of the middle', 1440, { left: 800, width: 500 }, 20],
    ['area far left and narrow', 1440, { left: 0, width: 500 }, 80],
    ['area without width', 1440, { left: 0, width: 0 }, null]
  ])('%s', (_name, innerWidth, area, expected) => {
    expect(leftPercent(innerWidth, area)).toBe(expected);
  });
});

describe('pane geometry', () => {
  it.each([
    ['single pane, dpr 1', 1440, 900, 1, false, false, { x: 0, y: 40, width: 1440, height: 860 }],
    ['split left, dpr 1', 1440, 900, 1, true, false, { x: 0, y: 40, width: 718, height: 860 }],
    ['split right, dpr 1', 1440, 900, 1, true, true, { x: 722, y: 40, width: 718, height: 860 }],
    ['split left, dpr 1.5', 1440, 900, 1.5, true, false, { x: 0, y: 60, width: 718, height: 840 }],
    ['split right, dpr 1.5', 1440, 900, 1.5, true, true, { x: 722, y: 60, width: 718, height: 840 }],
    ['odd width rounds', 1001, 600, 1.25, true, true, { x: 503, y: 50, width: 499, height: 550 }],
    ['no ratio reported counts as 1', 800, 600, 0, false, false, { x: 0, y: 40, width: 800, height: 560 }]
  ])('%s', (_name, width, height, dpr, split, right, expected) => {
    expect(paneRect(width, height, dpr, split, right)).toEqual(expected);
  });
});

describe('page keys of the home frame', () => {
  it.each([
    [{ key: 'F11', ctrlKey: false, metaKey: false }, 'toggle-maximize'],
    [{ key: 'F5', ctrlKey: false, metaKey: false }, 'refresh'],
    [{ key: 'r', ctrlKey: true, metaKey: false }, 'refresh'],
    [{ key: 'r', ctrlKey: false, metaKey: true }, 'refresh'],
    [{ key: 'R', ctrlKey: true, metaKey: false }, null], // Ctrl+Shift+R
    [{ key: 'r', ctrlKey: false, metaKey: false }, null],
    [{ key: 't', ctrlKey: true, metaKey: false }, null]
  ])('%o gives %s', (event, expected) => {
    expect(pageKeyAction(event)).toBe(expected);
  });
});

describe('tab to share', () => {
  const tab = makeTab;

  // A detached window's active tab comes first in the store; it is never this window's.
  const tabs = [tab('d', 'detached_1', true), tab('a', 'main', false), tab('b', 'main', true), tab('r1', 'main', false, true), tab('r2', 'main', false, true)];

  it.each([
    ['single', 'b'],
    ['left', 'b'],
    ['right', 'r1'] // no active right tab: the first one
  ] as const)('%s shares %s', (choice, expected) => {
    expect(tabToShare(tabs, 'main', choice)?.id).toBe(expected);
  });

  it('finds nothing in a window without tabs', () => {
    expect(tabToShare(tabs, 'detached_9', 'single')).toBeUndefined();
  });
});
