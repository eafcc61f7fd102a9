import { describe, expect, it } from 'vitest';
import type { VelkButton } from './index.js';
import { inner, mount, settle } from './test-helpers.js';

describe('velk-button', () => {
  it.each([
    ['settings', 'Settings'],
    ['-', '-'],
    ['+', '+'],
    ['Al groot', 'Al groot'],
    ['', '']
  ])('shows the label %j as %j', async (label, shown) => {
    const button = await mount<VelkButton>('<velk-button></velk-button>');
    button.label = label;
    await button.updateComplete;
    expect(button.shadowRoot!.querySelector('.label')?.textContent ?? '').toBe(shown);
  });

  it('renders the label on the inner button and uses it as accessible name', async () => {
    const button = await mount<VelkButton>('<velk-button label="check for updates"></velk-button>');
    expect(inner(button, '.label').textContent).toBe('Check for updates');
    expect(inner(button, 'button').getAttribute('aria-label')).toBe('Check for updates');
    expect(inner(button, 'button').getAttribute('type')).toBe('button');
  });

  it('keeps the accessible name but hides the label when icon-only', async () => {
    const button = await mount<VelkButton>('<velk-button label="close" icon-only></velk-button>');
    expect(button.shadowRoot!.querySelector('.label')).toBeNull();
    expect(inner(button, 'button').getAttribute('aria-label')).toBe('Close');
  });

  it('gives an empty label no element', async () => {
    const button = await mount<VelkButton>('<velk-button></velk-button>');
    expect(button.shadowRoot!.querySelector('.label')).toBeNull();
  });

  it.each([
    // property, value, attribute, attribute value
    ['variant', 'primary', 'variant', 'primary'],
    ['tone', 'negative', 'tone', 'negative'],
    ['state', 'busy', 'state', 'busy'],
    ['size', 'small', 'size', 'small'],
    ['disabled', true, 'disabled', ''],
    ['iconOnly', true, 'icon-only', '']
  ] as const)('reflects %s to the attribute', async (prop, value, attribute, attributeValue) => {
    const button = await mount<VelkButton>('<velk-button label="x"></velk-button>');
    (button as unknown as Record<string, unknown>)[prop] = value;
    await button.updateComplete;
    expect(button.getAttribute(attribute)).toBe(attributeValue);
  });

  it.each([
    ['state', 'none'],
    ['size', 'medium']
  ])('reflects the default %s %j', async (attribute, value) => {
    const button = await mount<VelkButton>('<velk-button></velk-button>');
    expect(button.getAttribute(attribute)).toBe(value);
  });

  it('carries variant and tone only when they were set', async () => {
    const button = await mount<VelkButton>('<velk-button label="x"></velk-button>');
    expect(button.hasAttribute('variant')).toBe(false);
    expect(button.hasAttribute('tone')).toBe(false);
    button.tone = 'default';
    button.variant = 'default';
    await button.updateComplete;
    expect([button.getAttribute('tone'), button.getAttribute('variant')]).toEqual(['default', 'default']);
  });

  it('maps attributes set by pages to properties', async () => {
    const button = await mount<VelkButton>(
      '<velk-button label="x" variant="secondary" type="submit" testid="btn" count="3" tooltip="Tip"></velk-button>'
    );
    expect(button.variant).toBe('secondary');
    const native = inner<HTMLButtonElement>(button, 'button');
    expect(native.getAttribute('type')).toBe('submit');
    expect(native.dataset.testid).toBe('btn');
    expect(native.title).toBe('Tip');
    expect(inner(button, '.count').textContent).toBe('3');
  });

  it('lets a click on the inner button reach the element', async () => {
    const button = await mount<VelkButton>('<velk-button label="go"></velk-button>');
    let clicks = 0;
    button.addEventListener('click', () => clicks++);
    inner(button, 'button').click();
    expect(clicks).toBe(1);
  });

  it('disables the inner native button', async () => {
    const button = await mount<VelkButton>('<velk-button label="go" disabled></velk-button>');
    expect(inner<HTMLButtonElement>(button, 'button').disabled).toBe(true);
  });

  it.each([
    // state, spinner shown, check mark shown, label shown
    ['none', false, false, true],
    ['toggled', false, false, true],
    ['busy', true, false, true],
    ['done', false, true, false]
  ])('in state %s shows spinner %s, check %s, label %s', async (state, spinner, check, label) => {
    const button = await mount<VelkButton>(`<velk-button label="save" state="${state}"></velk-button>`);
    const root = button.shadowRoot!;
    expect(root.querySelector('.spinner') !== null).toBe(spinner);
    expect(root.querySelector('velk-icon[icon="CheckOutlined"]') !== null).toBe(check);
    expect(root.querySelector('.label') !== null).toBe(label);
  });

  it('shows its label again when it returns from busy to none', async () => {
    const button = await mount<VelkButton>('<velk-button label="check" state="busy"></velk-button>');
    button.state = 'none';
    await settle();
    expect(button.shadowRoot!.querySelector('.spinner')).toBeNull();
    expect(inner(button, '.label').textContent).toBe('Check');
  });
});
