import { afterEach, describe, expect, it, vi } from 'vitest';
import * as library from './index.js';
import { define, VelkElement, VERSION } from './index.js';

describe('registration', () => {
  afterEach(() => vi.restoreAllMocks());

  it('defines all thirteen tags with their classes', () => {
    expect(library.elements).toHaveLength(13);
    for (const [tag, ctor] of library.elements) {
      expect(customElements.get(tag)).toBe(ctor);
      expect(ctor.name).toBe(
        tag
          .split('-')
          .map((part) => part[0].toUpperCase() + part.slice(1))
          .join('')
      );
    }
    expect(VERSION).toBe('1.2.20');
  });

  it('drops a second definition by another version with two warnings', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const original = customElements.get('velk-button');
    class OtherButton extends VelkElement {
      static override version = '1.1.0';
    }
    expect(() => define('velk-button', OtherButton)).not.toThrow();
    expect(customElements.get('velk-button')).toBe(original);
    expect(warn.mock.calls).toEqual([
      ['Multiple versions of CustomElement loaded'],
      ['[velk-button] registry: 1.2.20, new: 1.1.0']
    ]);
  });

  it('ignores the same class defined again without warnings', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    define('velk-icon', library.VelkIcon);
    expect(warn).not.toHaveBeenCalled();
  });

  it('defines a new tag on first use', () => {
    class Fresh extends VelkElement {}
    define('velk-test-fresh', Fresh);
    expect(customElements.get('velk-test-fresh')).toBe(Fresh);
  });
});
