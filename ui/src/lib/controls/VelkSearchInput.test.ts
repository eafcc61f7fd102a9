import { describe, expect, it } from 'vitest';
import type { VelkSearchInput } from './index.js';
import { inner, mount, record, settle } from './test-helpers.js';

function field(search: VelkSearchInput): HTMLInputElement {
  return inner<HTMLInputElement>(search, 'input');
}

function type(search: VelkSearchInput, text: string): void {
  field(search).value = text;
  field(search).dispatchEvent(new Event('input', { bubbles: true, composed: true }));
}

describe('velk-search-input', () => {
  it('hands its attributes to the inner search field', async () => {
    const search = await mount<VelkSearchInput>(
      '<velk-search-input placeholder="Zoeken" label="Search settings" testid="search" maxlength="20"></velk-search-input>'
    );
    const input = field(search);
    expect([input.type, input.placeholder, input.getAttribute('aria-label'), input.dataset.testid, input.getAttribute('maxlength')]).toEqual([
      'search',
      'Zoeken',
      'Search settings',
      'search',
      '20'
    ]);
  });

  it('has taken the typed text when the input event reaches the page', async () => {
    const search = await mount<VelkSearchInput>('<velk-search-input></velk-search-input>');
    const seen: string[] = [];
    search.addEventListener('input', () => seen.push(search.value));
    type(search, 'ver');
    expect(seen).toEqual(['ver']);
    await settle();
    expect(search.getAttribute('value')).toBe('ver');
  });

  it.each([
    ['Enter in the field', (s: VelkSearchInput) => field(s).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))],
    ['the search button', (s: VelkSearchInput) => inner(inner(s, '.search'), 'button').click()]
  ])('dispatches "search" with the value on %s', async (_how, trigger) => {
    const search = await mount<VelkSearchInput>('<velk-search-input value="about"></velk-search-input>');
    const events = record(document, 'search');
    trigger(search);
    expect(events).toEqual([{ type: 'search', detail: { value: 'about' } }]);
  });

  it('clears on the clear button: empty value, "search" with "", and the button disappears', async () => {
    const search = await mount<VelkSearchInput>('<velk-search-input></velk-search-input>');
    expect(search.shadowRoot!.querySelector('.clear')).toBeNull();
    type(search, 'maximize');
    await settle();
    const events = record(search, 'search', 'value');
    inner(inner(search, '.clear'), 'button').click();
    await settle();
    expect(search.value).toBe('');
    expect(field(search).value).toBe('');
    expect(events).toEqual([
      { type: 'search', detail: { value: '' } },
      { type: 'value', detail: '' }
    ]);
    expect(search.shadowRoot!.querySelector('.clear')).toBeNull();
  });

  it('re-dispatches the inner change event so that it leaves the shadow root', async () => {
    const search = await mount<VelkSearchInput>('<velk-search-input></velk-search-input>');
    const events = record(document, 'change');
    field(search).dispatchEvent(new Event('change', { bubbles: true }));
    expect(events).toHaveLength(1);
  });

  it('dispatches "value" when the page sets the value', async () => {
    const search = await mount<VelkSearchInput>('<velk-search-input></velk-search-input>');
    const events = record(search, 'value');
    search.value = 'zoom';
    await settle();
    expect(events).toEqual([{ type: 'value', detail: 'zoom' }]);
    expect(field(search).value).toBe('zoom');
  });

  it.each([
    ['disabled', 'disabled'],
    ['readonly', 'readOnly']
  ] as const)('passes %s to the field', async (attribute, prop) => {
    const search = await mount<VelkSearchInput>(`<velk-search-input ${attribute}></velk-search-input>`);
    expect(field(search)[prop]).toBe(true);
  });
});
