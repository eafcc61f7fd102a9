import { describe, expect, it } from 'vitest';
import { icons, type VelkIcon } from './index.js';
import { iconViewBox } from './icons.js';
import { mount } from './test-helpers.js';

const USED = {
  AddOutlined: 960,
  CloseOutlined: 960,
  RemoveOutlined: 960,
  FullscreenOutlined: 960,
  FullscreenExitOutlined: 960,
  SettingsFilled: 960,
  Download: 24,
  ErrorOutlined: 24,
  Warning: 24,
  CheckOutlined: 960,
  ContentCopyOutlined: 960,
  SearchOutlined: 960
} as const;

describe('icon set', () => {
  it.each(Object.entries(USED))('holds %s on the %i grid', (name, grid) => {
    const icon = icons[name];
    expect(icon.grid).toBe(grid);
    expect(iconViewBox(icon)).toBe(grid === 960 ? '0 -960 960 960' : '0 0 24 24');
  });

  it.each(Object.entries(icons))('draws %s inside its view box', (_name, icon) => {
    const numbers = icon.path.match(/-?\d+(\.\d+)?/g)!.map(Number);
    // Every coordinate pair of the path lies in the grid (arc radii are smaller than the grid).
    const [min, max] = icon.grid === 960 ? [-960, 960] : [0, 24];
    for (const value of numbers) {
      expect(value).toBeGreaterThanOrEqual(min);
      expect(value).toBeLessThanOrEqual(max);
    }
  });
});

describe('velk-icon', () => {
  it('draws a known icon filled with the current colour', async () => {
    const icon = await mount<VelkIcon>('<velk-icon icon="SettingsFilled" size="small"></velk-icon>');
    const svg = icon.shadowRoot!.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 -960 960 960');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(icons.SettingsFilled.path);
    expect(icon.shadowRoot!.querySelector('slot')).toBeNull();
  });

  it.each([
    ['no name', '<velk-icon>fallback</velk-icon>'],
    ['an unknown name', '<velk-icon icon="NoSuchIcon">fallback</velk-icon>'],
    ['an inherited object key', '<velk-icon icon="toString">fallback</velk-icon>']
  ])('shows the slotted content for %s', async (_case, markup) => {
    const icon = await mount<VelkIcon>(markup);
    expect(icon.shadowRoot!.querySelector('svg')).toBeNull();
    expect(icon.shadowRoot!.querySelector('slot')).not.toBeNull();
  });

  it('reflects size so its styles apply when the page sets the property', async () => {
    const icon = await mount<VelkIcon>('<velk-icon icon="AddOutlined"></velk-icon>');
    icon.size = 'extra-small';
    await icon.updateComplete;
    expect(icon.getAttribute('size')).toBe('extra-small');
  });
});
