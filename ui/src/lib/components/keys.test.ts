import { describe, expect, it, vi } from 'vitest';
import { pressWithKeys } from './keys';

describe('pressing a control with the keyboard', () => {
  it.each([
    ['Enter', false, true, false],
    [' ', false, true, false],
    ['Enter', true, true, true],
    ['a', true, false, false],
    ['Tab', false, false, false]
  ])('key %j (contained: %s): pressed %s, stopped %s', (key, contained, pressed, stopped) => {
    const action = vi.fn();
    const parent = document.createElement('div');
    const child = document.createElement('button');
    parent.append(child);
    const heard = vi.fn();
    parent.addEventListener('keydown', heard);
    child.addEventListener('keydown', pressWithKeys(action, contained));
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    child.dispatchEvent(event);
    expect(action).toHaveBeenCalledTimes(pressed ? 1 : 0);
    expect(event.defaultPrevented).toBe(pressed);
    expect(heard).toHaveBeenCalledTimes(stopped ? 0 : 1);
  });
});
