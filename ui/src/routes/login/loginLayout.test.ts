import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { startLoginLayout } from './loginLayout';

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge({ windowLabel: 'main' });
  fake.handle('show_window', () => null);
});

afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

describe('sign-in layout', () => {
  it('shows the window after 50 ms', async () => {
    const toHome = vi.fn();
    startLoginLayout(toHome);
    await vi.advanceTimersByTimeAsync(49);
    expect(fake.callsOf('show_window')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsOf('show_window')).toEqual([{}]);
    expect(toHome).not.toHaveBeenCalled();
  });

  it('goes home at once, without showing the window, when an environment is selected first', async () => {
    const toHome = vi.fn();
    startLoginLayout(toHome);
    await flushPromises();
    fake.fire('environment-selected', 'https://portal.velk.example/Apps', 'main');
    await vi.advanceTimersByTimeAsync(100);
    expect(toHome).toHaveBeenCalledOnce();
    expect(fake.callsOf('show_window')).toEqual([]);
  });

  it('stops following when it goes away', async () => {
    const toHome = vi.fn();
    const stop = startLoginLayout(toHome);
    await flushPromises();
    stop();
    await flushPromises();
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.callsOf('show_window')).toEqual([]);
    expect(fake.listenerCount('environment-selected')).toBe(0);
  });
});
