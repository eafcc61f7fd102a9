import { describe, expect, it } from 'vitest';
import type { VelkLabel, VelkSwitch } from './index.js';
import { inner, mount, record, settle } from './test-helpers.js';

function pointer(target: Element, type: string, clientX: number): void {
  target.dispatchEvent(new PointerEvent(type, { clientX, pointerId: 1, bubbles: true, composed: true }));
}

/** A page that keeps its own state and flips it on every click of the switch, as the settings page does. */
function pageState(switchElement: VelkSwitch): { clicks: number; state: boolean } {
  const page = { clicks: 0, state: switchElement.value };
  switchElement.addEventListener('click', () => {
    page.clicks++;
    page.state = !page.state;
    switchElement.value = page.state;
  });
  return page;
}

async function drag(switchElement: VelkSwitch, delta: number): Promise<void> {
  const knob = inner(switchElement, '.knob');
  pointer(knob, 'pointerdown', 100);
  pointer(knob, 'pointermove', 100 + delta);
  await settle();
  pointer(knob, 'pointerup', 100 + delta);
  knob.click();
  await settle();
}

describe('velk-switch', () => {
  it.each([
    [false, 'false'],
    [true, 'true']
  ])('reflects value %s as the attribute text %j', async (value, text) => {
    const sw = await mount<VelkSwitch>('<velk-switch></velk-switch>');
    sw.value = value;
    await settle();
    expect(sw.getAttribute('value')).toBe(text);
    expect(inner<HTMLInputElement>(sw, 'input').checked).toBe(value);
  });

  it.each([
    ['true', true],
    ['false', false],
    ['', true]
  ])('reads the attribute value=%j as %s', async (text, value) => {
    const sw = await mount<VelkSwitch>(`<velk-switch value="${text}"></velk-switch>`);
    expect(sw.value).toBe(value);
  });

  it('gives id, test id and accessible name to the inner checkbox', async () => {
    const sw = await mount<VelkSwitch>('<velk-switch id="s1" testid="t1" label="Notifications"></velk-switch>');
    const box = inner<HTMLInputElement>(sw, 'input');
    expect([box.id, box.dataset.testid, box.getAttribute('aria-label')]).toEqual(['s1', 't1', 'Notifications']);
    sw.id = 's2';
    await settle();
    expect(box.id).toBe('s2');
    expect(document.getElementById('s2')).toBe(sw);
  });

  it('dispatches "value" on every change, not for the initial value', async () => {
    const sw = await mount<VelkSwitch>('<velk-switch value="true"></velk-switch>');
    const events = record(sw, 'value');
    sw.value = false;
    await settle();
    sw.value = true;
    await settle();
    expect(events.map((e) => e.detail)).toEqual([false, true]);
  });

  it.each([
    // what is clicked, value before, value after
    ['the knob', false, true],
    ['the knob', true, false],
    ['the on side', true, false],
    ['the off side', false, true],
    ['the click area', false, true],
    ['the click area', true, false]
  ])('a click on %s turns %s into %s and reaches the page once', async (what, before, after) => {
    const sw = await mount<VelkSwitch>(`<velk-switch value="${before}"></velk-switch>`);
    const page = pageState(sw);
    const selector = { 'the knob': '.knob', 'the on side': '.on-side', 'the off side': '.off-side', 'the click area': '.area' }[what]!;
    inner(sw, selector).click();
    await settle();
    expect([sw.value, page.state, page.clicks]).toEqual([after, after, 1]);
  });

  it.each([
    // value before, pointer movement, value after, clicks reaching the page
    [false, 4, true, 1],
    [true, 4, false, 1],
    [true, -4, false, 1],
    [false, 6, true, 1],
    [true, 6, true, 0],
    [true, -6, false, 1],
    [false, -6, false, 0]
  ])('dragging the knob of a switch at %s by %i px leaves it %s', async (before, delta, after, clicks) => {
    const sw = await mount<VelkSwitch>(`<velk-switch value="${before}"></velk-switch>`);
    const page = pageState(sw);
    await drag(sw, delta);
    expect([sw.value, page.state, page.clicks]).toEqual([after, after, clicks]);
  });

  it('moves knob and track with the pointer while pressed, within the track', async () => {
    const sw = await mount<VelkSwitch>('<velk-switch value="false"></velk-switch>');
    const knob = inner(sw, '.knob');
    const box = inner(sw, '.switch');
    pointer(knob, 'pointerdown', 100);
    pointer(knob, 'pointermove', 110);
    await settle();
    expect([box.classList.contains('pressed'), box.style.getPropertyValue('--_shift')]).toEqual([true, '-14px']);
    pointer(knob, 'pointermove', 200);
    await settle();
    expect(box.style.getPropertyValue('--_shift')).toBe('0px');
    pointer(knob, 'pointerup', 200);
    await settle();
    expect([box.classList.contains('pressed'), box.style.getPropertyValue('--_shift')]).toEqual([false, '']);
  });

  it('takes its value from the checkbox when Space toggles it natively', async () => {
    const sw = await mount<VelkSwitch>('<velk-switch value="false"></velk-switch>');
    const page = pageState(sw);
    // Space on a focused checkbox is a click on it: it toggles and fires change.
    inner<HTMLInputElement>(sw, 'input').click();
    await settle();
    expect([sw.value, page.state, page.clicks]).toEqual([true, true, 1]);
  });

  it.each(['disabled', 'readonly'])('a %s switch takes no clicks', async (flag) => {
    const sw = await mount<VelkSwitch>(`<velk-switch value="false" ${flag}></velk-switch>`);
    const page = pageState(sw);
    sw.click();
    sw.shadowRoot!.querySelector<HTMLElement>('.area')?.click();
    await settle();
    expect([sw.value, page.clicks]).toEqual([false, 0]);
  });

  it.each([
    // value, hide-check, hide-dash, icon shown
    [true, false, false, 'CheckOutlined'],
    [false, false, false, 'CloseOutlined'],
    [true, true, false, null],
    [false, false, true, null]
  ])('read-only at %s (hide-check %s, hide-dash %s) shows %s', async (value, hideCheck, hideDash, icon) => {
    const sw = await mount<VelkSwitch>(
      `<velk-switch readonly value="${value}" ${hideCheck ? 'hide-check' : ''} ${hideDash ? 'hide-dash' : ''}></velk-switch>`
    );
    const mark = inner(sw, '[role="checkbox"]');
    expect(mark.getAttribute('aria-checked')).toBe(String(value));
    expect(mark.querySelector('velk-icon')?.getAttribute('icon') ?? null).toBe(icon);
    expect(sw.shadowRoot!.querySelector('.track')).toBeNull();
  });

  it('keeps announcing the old value while synchronising', async () => {
    const sw = await mount<VelkSwitch>('<velk-switch value="false" is-synchronising></velk-switch>');
    sw.value = true;
    await settle();
    expect(inner<HTMLInputElement>(sw, 'input').checked).toBe(false);
    expect(inner(sw, '.sync')).toBeTruthy();
    sw.isSynchronising = false;
    await settle();
    expect(inner<HTMLInputElement>(sw, 'input').checked).toBe(true);
  });
});

describe('velk-label', () => {
  it('copies its text into the label of a library control', async () => {
    await mount('<div><velk-label for="sw"> Show notifications </velk-label><velk-switch id="sw"></velk-switch></div>');
    const sw = document.getElementById('sw') as VelkSwitch;
    await settle();
    expect(sw.label).toBe('Show notifications');
    expect(inner(sw, 'input').getAttribute('aria-label')).toBe('Show notifications');
  });

  it('toggles its switch on click, and the page sees a click as on the switch', async () => {
    await mount('<div><velk-label for="sw">Start maximized</velk-label><velk-switch id="sw" value="false"></velk-switch></div>');
    const sw = document.getElementById('sw') as VelkSwitch;
    const page = pageState(sw);
    (document.querySelector('velk-label') as VelkLabel).click();
    await settle();
    expect([sw.value, page.state, page.clicks]).toEqual([true, true, 1]);
  });

  it.each(['disabled', 'readonly'])('leaves a %s switch alone', async (flag) => {
    await mount(`<div><velk-label for="sw">x</velk-label><velk-switch id="sw" ${flag}></velk-switch></div>`);
    const sw = document.getElementById('sw') as VelkSwitch;
    const page = pageState(sw);
    (document.querySelector('velk-label') as VelkLabel).click();
    await settle();
    expect([sw.value, page.clicks]).toEqual([false, 0]);
  });

  it.each([
    // input markup, checked after the label click
    ['<input id="t" type="checkbox">', true],
    ['<input id="t" type="checkbox" disabled>', false],
    ['<input id="t" type="radio">', true]
  ])('acts on the native input %s', async (markup, checked) => {
    await mount(`<div><velk-label for="t">x</velk-label>${markup}</div>`);
    (document.querySelector('velk-label') as VelkLabel).click();
    expect((document.getElementById('t') as HTMLInputElement).checked).toBe(checked);
  });

  it('focuses any other labelled element', async () => {
    await mount('<div><velk-label for="t">x</velk-label><input id="t" type="text"></div>');
    (document.querySelector('velk-label') as VelkLabel).click();
    expect(document.activeElement).toBe(document.getElementById('t'));
  });

  it.each([
    ['without for', '<velk-label>x</velk-label>'],
    ['with an unknown id', '<velk-label for="nobody">x</velk-label>']
  ])('does nothing %s', async (_case, markup) => {
    const label = await mount<VelkLabel>(`<div>${markup}</div>`);
    expect(() => (label.firstElementChild as HTMLElement).click()).not.toThrow();
  });

  it.each([
    // text width, label width, post width, tooltip, wrap, expected title
    [100, 200, 0, undefined, false, null],
    [190, 200, 0, undefined, false, 'Long caption'],
    [100, 200, 80, undefined, false, 'Long caption'],
    [190, 200, 0, 'Help', false, 'Help (Long caption)'],
    [100, 200, 0, 'Help', false, 'Help'],
    [500, 200, 0, undefined, true, null]
  ])(
    'with text %i px in %i px beside %i px of post content (tooltip %s, wrap %s) shows the title %j',
    async (textWidth, labelWidth, postWidth, tooltip, wrap, title) => {
      const widthOf = (element: Element): number =>
        element.localName === 'velk-label' ? labelWidth : element.classList.contains('post') ? postWidth : textWidth;
      const original = Element.prototype.getBoundingClientRect;
      Element.prototype.getBoundingClientRect = function (this: Element) {
        return { width: widthOf(this) } as DOMRect;
      };
      try {
        const label = await mount<VelkLabel>(
          `<velk-label ${tooltip ? `tooltip="${tooltip}"` : ''} ${wrap ? 'wrap' : ''}>Long caption<span slot="post">i</span></velk-label>`
        );
        await settle();
        expect(inner(label, '.text').getAttribute('title')).toBe(title);
      } finally {
        Element.prototype.getBoundingClientRect = original;
      }
    }
  );
});
