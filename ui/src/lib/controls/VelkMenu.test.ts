import { describe, expect, it } from 'vitest';
import type { VelkMenu, VelkMenuItem } from './index.js';
import { mount, record, settle } from './test-helpers.js';

const SETTINGS_MENU = `<velk-menu>
  <velk-menu-item tone="primary" selected>Algemeen</velk-menu-item>
  <velk-menu-item>Weergave</velk-menu-item>
  <velk-menu-item>Over</velk-menu-item>
  <velk-menu-item>Ondersteuning</velk-menu-item>
</velk-menu>`;

async function setup(): Promise<{ menu: VelkMenu; items: VelkMenuItem[]; clicks: string[] }> {
  const menu = await mount<VelkMenu>(SETTINGS_MENU);
  const items = menu.items;
  const clicks: string[] = [];
  for (const item of items) item.addEventListener('click', () => clicks.push(item.text));
  return { menu, items, clicks };
}

function press(menu: VelkMenu, key: string): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, composed: true, cancelable: true });
  menu.dispatchEvent(event);
  return event;
}

function focusedText(menu: VelkMenu): string | undefined {
  return menu.focusedItem?.text;
}

describe('velk-menu', () => {
  it('gives itself tabindex, role and id, and its items the role menuitem', async () => {
    const { menu, items } = await setup();
    expect([menu.getAttribute('tabindex'), menu.getAttribute('role'), menu.id]).toEqual(['0', 'menu', 'menu']);
    expect(items.map((item) => item.getAttribute('role'))).toEqual(Array(4).fill('menuitem'));
  });

  it('counts only direct velk-menu-item children, read afresh', async () => {
    const { menu } = await setup();
    menu.insertAdjacentHTML('beforeend', '<div><velk-menu-item>Nested</velk-menu-item></div>');
    expect(menu.items).toHaveLength(4);
    menu.insertAdjacentHTML('beforeend', '<velk-menu-item>Extra</velk-menu-item>');
    expect(menu.items.map((item) => item.text).at(-1)).toBe('Extra');
  });

  it.each([
    // keys pressed after focusing the menu, focused item afterwards
    [[], 'Algemeen'],
    [['ArrowDown'], 'Weergave'],
    [['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], 'Ondersteuning'],
    [['ArrowDown', 'ArrowUp'], 'Algemeen'],
    [['ArrowUp'], 'Algemeen'],
    [['ArrowLeft', 'ArrowRight'], 'Algemeen']
  ])('after focus and %j the focused item is %s', async (keys, expected) => {
    const { menu, clicks } = await setup();
    menu.focus();
    for (const key of keys) press(menu, key);
    await settle();
    expect(focusedText(menu)).toBe(expected);
    expect(menu.items.filter((item) => item.hasAttribute('focused'))).toHaveLength(1);
    expect(clicks).toEqual([]);
  });

  it('moves to the first item on ArrowDown when none is focused, and not on ArrowUp', async () => {
    const { menu } = await setup();
    press(menu, 'ArrowUp');
    expect(focusedText(menu)).toBeUndefined();
    press(menu, 'ArrowDown');
    expect(focusedText(menu)).toBe('Algemeen');
  });

  it('clicks the focused item on Enter', async () => {
    const { menu, clicks } = await setup();
    menu.focus();
    press(menu, 'ArrowDown');
    press(menu, 'Enter');
    expect(clicks).toEqual(['Weergave']);
  });

  it('selects the one item a typed character starts, as a click would', async () => {
    const { menu, clicks } = await setup();
    menu.focus();
    press(menu, 'W');
    expect([focusedText(menu), clicks]).toEqual(['Weergave', ['Weergave']]);
  });

  it('moves between the items a character starts, in turn and without clicking', async () => {
    const { menu, clicks } = await setup();
    menu.focus();
    const seen = ['o', 'o', 'o'].map((key) => (press(menu, key), focusedText(menu)));
    expect(seen).toEqual(['Over', 'Ondersteuning', 'Over']);
    expect(clicks).toEqual([]);
  });

  it.each([
    // key, stops at the menu, default prevented
    ['ArrowDown', true, true],
    ['x', true, true],
    ['Enter', true, false],
    ['Tab', false, false],
    ['Escape', false, false]
  ])('handles %s: stopped %s, default prevented %s', async (key, stopped, prevented) => {
    const { menu } = await setup();
    menu.focus();
    let reachedOutside = false;
    document.body.addEventListener('keydown', () => (reachedOutside = true), { once: true });
    const event = press(menu, key);
    expect([!reachedOutside, event.defaultPrevented]).toEqual([stopped, prevented]);
  });

  it('gives up the focus on Escape and clears the focused item with two requests', async () => {
    const { menu } = await setup();
    const events = record(document, 'close-submenu-requested', 'close-dropdown-requested');
    menu.focus();
    press(menu, 'ArrowDown');
    press(menu, 'Escape');
    await settle();
    expect(document.activeElement).not.toBe(menu);
    expect(menu.items.some((item) => item.focused)).toBe(false);
    expect(events.map((e) => e.type)).toEqual(['close-submenu-requested', 'close-dropdown-requested']);
  });

  it('leaves the items alone when it is focused while the pointer is over an item', async () => {
    const { menu, items } = await setup();
    items[2].dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    menu.focus();
    expect(focusedText(menu)).toBeUndefined();
  });
});

describe('velk-menu-item', () => {
  it.each([
    ['selected', true, 'selected', ''],
    ['focused', true, 'focused', ''],
    ['value', 'common', 'value', 'common'],
    ['tone', 'primary', 'tone', 'primary']
  ] as const)('reflects %s', async (prop, value, attribute, text) => {
    const item = await mount<VelkMenuItem>('<velk-menu-item>x</velk-menu-item>');
    (item as unknown as Record<string, unknown>)[prop] = value;
    await item.updateComplete;
    expect(item.getAttribute(attribute)).toBe(text);
  });

  it('shows a check mark in the icon cell while selected', async () => {
    const item = await mount<VelkMenuItem>('<velk-menu-item>x</velk-menu-item>');
    expect(item.shadowRoot!.querySelector('velk-icon')).toBeNull();
    item.selected = true;
    await settle();
    expect(item.shadowRoot!.querySelector('.icon-cell velk-icon')!.getAttribute('icon')).toBe('CheckOutlined');
  });

  it('shows its label instead of the slotted text when set', async () => {
    const item = await mount<VelkMenuItem>('<velk-menu-item label="Label">Slotted</velk-menu-item>');
    expect(item.shadowRoot!.querySelector('.text')!.textContent).toBe('Label');
    expect(item.text).toBe('Label');
  });

  it('keeps clicks of a disabled item from the page', async () => {
    const item = await mount<VelkMenuItem>('<velk-menu-item disabled>x</velk-menu-item>');
    let clicks = 0;
    item.addEventListener('click', () => clicks++);
    item.click();
    item.disabled = false;
    await settle();
    item.click();
    expect(clicks).toBe(1);
  });
});
