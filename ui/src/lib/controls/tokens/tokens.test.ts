import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it } from 'vitest';
import type { CSSResult } from 'lit';
import { elements } from '../index.js';


// happy-dom does not compute custom properties, so this file cascades the two token sheets
// itself: rules are matched with Element.matches and ordered by specificity, then source order.

interface Rule {
  selector: string;
  specificity: number;
  order: number;
  declarations: Map<string, string>;
}

function parse(sheet: string, offset: number): Rule[] {
  const rules: Rule[] = [];
  const text = sheet.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const [, selectors, body] of text.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const declarations = new Map<string, string>();
    for (const declaration of body.split(';')) {
      const colon = declaration.indexOf(':');
      if (colon > 0) declarations.set(declaration.slice(0, colon).trim(), declaration.slice(colon + 1).trim());
    }
    for (const selector of selectors.split(',').map((s) => s.trim())) {
      const specificity = (selector.match(/[.[:]/g) ?? []).length - (selector.match(/:not\(/g) ?? []).length;
      rules.push({ selector, specificity, order: offset + rules.length, declarations });
    }
  }
  return rules;
}

const here = dirname(fileURLToPath(import.meta.url));
const sheet = (name: string): string => readFileSync(join(here, name), 'utf8');
const rules = [...parse(sheet('velk-components.css'), 0), ...parse(readFileSync(join(here, '../../styles/shell-tokens.css'), 'utf8'), 10_000)];

function computed(element: Element, name: string): string | undefined {
  const declared = rules
    .filter((rule) => rule.declarations.has(name) && element.matches(rule.selector))
    .sort((a, b) => a.specificity - b.specificity || a.order - b.order)
    .at(-1)
    ?.declarations.get(name);
  if (declared === undefined) return element.parentElement ? computed(element.parentElement, name) : undefined;
  return declared.replace(/var\((--[\w-]+)\)/g, (_match, ref: string) => computed(element, ref) ?? '');
}

const root = document.documentElement;

describe('token sheets', () => {
  beforeEach(() => {
    root.removeAttribute('theme');
    root.removeAttribute('density');
    root.className = '';
    document.body.innerHTML = '';
  });

  it.each([
    // theme, token, value
    [null, '--color-background', '#ffffff'],
    [null, '--color-bg-primary', '#ffffff'],
    ['dark', '--color-background', '#1b1b1b'],
    ['dark', '--color-bg-primary', '#0f172a'],
    ['dark', '--color-positive', '#3b9d57'],
    ['dark', '--color-primary', '#2f86e6'],
    [null, '--color-positive', '#15803d'],
    [null, '--color-primary', '#0074d0'],
    [null, '--color-background-900', '#f8fafc'],
    ['dark', '--color-background-900', '#1e1f20'],
    [null, '--color-text-on-foreground', '#ffffff'],
    ['dark', '--color-text-on-foreground', '#1e1f20'],
    [null, '--color-secondary', '#ef4444'],
    [null, '--color-negative', '#dc2626'],
    ['dark', '--input-border-color', '#313943'],
    ['dark', '--input-background', '#1b1b1b'],
    [null, '--font-weight-bold', '600'],
    ['dark', '--font-weight-bold', '700'],
    [null, '--color-warning', '#f59e0b'],
    ['dark', '--color-warning', '#f59e0b'],
    ['dark', '--color-accent-hover', '#2e8ae6']
  ])('with theme %j, %s is %s', (theme, token, value) => {
    if (theme) root.setAttribute('theme', theme);
    expect(computed(root, token)).toBe(value);
  });

  it('gives an element of the class light-theme the light values inside a dark page', () => {
    root.setAttribute('theme', 'dark');
    document.body.innerHTML = '<div class="light-theme"><span></span></div>';
    const inside = document.querySelector('span')!;
    expect(['--color-background', '--color-primary', '--input-border-color', '--color-background-800'].map((t) => computed(inside, t))).toEqual([
      '#ffffff',
      '#0074d0',
      '#cbd5e1',
      '#f1f5f9'
    ]);
  });

  it('keeps the light values while the root carries theme="dark" and the class light-theme', () => {
    root.setAttribute('theme', 'dark');
    root.className = 'light-theme';
    expect(computed(root, '--color-background')).toBe('#ffffff');
  });

  it.each([
    [null, '32px'],
    ['compact', '24px']
  ])('with density %j the button height is %s', (density, height) => {
    if (density) root.setAttribute('density', density);
    expect(computed(root, '--button-height')).toBe(height);
  });

  it('defines every token that a control reads without a fallback', () => {
    const defined = new Set(rules.flatMap((rule) => [...rule.declarations.keys()]));
    const missing = new Set<string>();
    for (const [tag, ctor] of elements) {
      const styles = [(ctor as unknown as { styles: CSSResult | CSSResult[] }).styles].flat(Infinity) as CSSResult[];
      const text = styles.map((style) => style.cssText).join('\n');
      const locallyDefined = new Set([...text.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
      for (const [, name] of text.matchAll(/var\((--[\w-]+)\)/g)) {
        if (!defined.has(name) && !locallyDefined.has(name)) missing.add(`${tag}: ${name}`);
      }
    }
    expect([...missing]).toEqual([]);
  });
});
