import { describe, expect, it } from 'vitest';
import type { VelkProgressBar } from './index.js';
import { inner, mount } from './test-helpers.js';

function width(bar: VelkProgressBar): string {
  return inner(bar, '.bar').style.width;
}

describe('velk-progress-bar', () => {
  it.each([
    // steps of [value, max], width afterwards
    [[[0, 100]], '0%'],
    [[[42, 100]], '42%'],
    [[[5, 20]], '25%'],
    [[[150, 100]], '100%'],
    [[[40, 100], [50, 0]], '40%'],
    [[[40, 100], [Number.NaN, 100]], '40%'],
    [[[40, 100], [40, Number.NaN]], '40%'],
    [[[40, 100], [0, 100]], '0%']
  ])('after %j the bar is %s wide', async (steps, expected) => {
    const bar = await mount<VelkProgressBar>('<velk-progress-bar></velk-progress-bar>');
    for (const [value, max] of steps) {
      bar.value = value;
      bar.max = max;
      await bar.updateComplete;
    }
    expect(width(bar)).toBe(expected);
  });

  it('carries its role, reflects value and mirrors it as data-value', async () => {
    const bar = await mount<VelkProgressBar>('<velk-progress-bar value="30" tone="positive" static></velk-progress-bar>');
    expect([bar.value, bar.tone, bar.static]).toEqual([30, 'positive', true]);
    bar.value = 64;
    await bar.updateComplete;
    expect([bar.getAttribute('role'), bar.getAttribute('value'), bar.dataset.value, width(bar)]).toEqual([
      'progressbar',
      '64',
      '64',
      '64%'
    ]);
  });
});
