import { afterEach, describe, expect, it, vi } from 'vitest';
import type { VelkPre } from './index.js';
import { inner, mount } from './test-helpers.js';

function stubClipboard(writeText: (text: string) => Promise<void>) {
  const spy = vi.fn(writeText);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: spy }, configurable: true });
  return spy;
}

describe('velk-pre', () => {
  afterEach(() => vi.restoreAllMocks());

  it('shows the copy button only with show-copy-button', async () => {
    const plain = await mount<VelkPre>('<velk-pre>text</velk-pre>');
    expect(plain.shadowRoot!.querySelector('.copy')).toBeNull();
    const withButton = await mount<VelkPre>('<velk-pre show-copy-button>text</velk-pre>');
    expect(inner(withButton, '.copy').querySelector('velk-icon')!.getAttribute('icon')).toBe('ContentCopyOutlined');
  });

  it('copies the text of all slotted nodes, joined without separators', async () => {
    const writeText = stubClipboard(async () => {});
    const pre = await mount<VelkPre>('<velk-pre show-copy-button>Failed to create file: <b>denied</b></velk-pre>');
    inner(inner(pre, '.copy'), 'button').click();
    await Promise.resolve();
    expect(writeText.mock.calls).toEqual([['Failed to create file: denied']]);
  });

  it.each([
    ['an empty text', '<velk-pre show-copy-button></velk-pre>', async () => {}],
    ['a refused write', '<velk-pre show-copy-button>x</velk-pre>', async () => Promise.reject(new Error('denied'))]
  ])('survives %s', async (_case, markup, writeText) => {
    const spy = stubClipboard(writeText);
    const pre = await mount<VelkPre>(markup);
    await expect(pre.copy()).resolves.toBeUndefined();
    expect(spy).toHaveBeenCalledTimes(markup.includes('>x<') ? 1 : 0);
  });
});
