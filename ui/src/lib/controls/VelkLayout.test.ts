import { describe, expect, it } from 'vitest';
import type { VelkButtonGroup, VelkHeading, VelkLoadingSpinner } from './index.js';
import { mount } from './test-helpers.js';

describe('velk-heading', () => {
  it.each([
    ['1', 'h1'],
    ['2', 'h2'],
    ['3', 'h3'],
    ['6', 'h6'],
    ['9', 'h6'],
    ['0', 'h1'],
    ['x', 'h1']
  ])('level %j renders %s', async (level, tag) => {
    const heading = await mount<VelkHeading>(`<velk-heading level="${level}">Zoom</velk-heading>`);
    expect(heading.shadowRoot!.querySelector('[part="heading"]')!.localName).toBe(tag);
  });
});

describe('velk-loading-spinner', () => {
  it('defaults to size large and reflects it', async () => {
    const spinner = await mount<VelkLoadingSpinner>('<velk-loading-spinner></velk-loading-spinner>');
    expect(spinner.getAttribute('size')).toBe('large');
  });
});

describe('velk-button-group', () => {
  it('marks itself while the pointer is over it, until the pointer leaves the group', async () => {
    const group = await mount<VelkButtonGroup>(
      '<velk-button-group><velk-button label="a"></velk-button><velk-button label="b"></velk-button></velk-button-group>'
    );
    const [first, second] = Array.from(group.children);
    first.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    expect(group.classList.contains('is-mouseover')).toBe(true);
    first.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: second }));
    expect(group.classList.contains('is-mouseover')).toBe(true);
    second.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
    expect(group.classList.contains('is-mouseover')).toBe(false);
  });
});
