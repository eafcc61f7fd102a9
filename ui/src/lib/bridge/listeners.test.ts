import { describe, expect, it, vi } from 'vitest';
import { Listeners } from './listeners';

function removal(log: string[], name: string, refuse = false) {
  return vi.fn(async () => {
    log.push(name);
    if (refuse) throw new Error(`${name} already gone`);
  });
}

describe('listeners of one page part', () => {
  it.each([
    ['kept before the stop: removed by it', 'before'],
    ['kept after the stop: removed at once', 'after']
  ] as const)('%s', async (_name, when) => {
    const log: string[] = [];
    const listeners = new Listeners();
    if (when === 'after') listeners.stop();
    listeners.keep([removal(log, 'a'), removal(log, 'b')]);
    expect(log).toEqual(when === 'after' ? ['a', 'b'] : []);
    if (when === 'before') listeners.stop();
    expect(log).toEqual(['a', 'b']);
    listeners.stop();
    expect(log).toEqual(['a', 'b']);
  });

  it('removes a registration that completes after the stop as soon as it completes', async () => {
    const log: string[] = [];
    const listeners = new Listeners();
    let complete!: (unlisten: () => Promise<void>) => void;
    listeners.follow(new Promise((resolve) => (complete = resolve)), () => log.push('failed'));
    listeners.stop();
    complete(removal(log, 'late'));
    await Promise.resolve();
    await Promise.resolve();
    expect(log).toEqual(['late']);
  });

  it('hands a refused registration to its failure handler, and a refused removal to no one', async () => {
    const listeners = new Listeners();
    const fail = vi.fn();
    listeners.follow(Promise.reject(new Error('no event plugin')), fail);
    const log: string[] = [];
    listeners.keep(removal(log, 'gone', true));
    await Promise.resolve();
    await Promise.resolve();
    expect(fail).toHaveBeenCalledWith(new Error('no event plugin'));
    expect(() => listeners.stop()).not.toThrow();
    expect(log).toEqual(['gone']);
    expect(listeners.stopped).toBe(true);
  });
});
