import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { useKeysAsTexts } from '$lib/testing/render';
import AppCard from './AppCard.svelte';
import { focusFirstCard } from './pickerFocus';

describe('picker focus', () => {
  const mounted: ReturnType<typeof mount>[] = [];
  afterEach(() => {
    for (const card of mounted.splice(0)) void unmount(card);
    document.body.replaceChildren();
  });

  it.each([
    ['two cards', 2, 'https://app.velk.example/0'],
    ['one card', 1, 'https://app.velk.example/0'],
    ['no card', 0, null]
  ])('with %s the keyboard goes to the first card', (_name, count, focused) => {
    useKeysAsTexts();
    const grid = document.createElement('div');
    document.body.append(grid);
    for (let i = 0; i < count; i++) {
      const app = { url: `https://app.velk.example/${i}`, title: `App ${i}`, subtitle: '', type: 1 };
      mounted.push(mount(AppCard, { target: grid, props: { app, onselect: () => undefined } }));
    }
    flushSync();
    focusFirstCard(grid);
    const active = document.activeElement as HTMLElement | null;
    expect(active?.dataset.url ?? null).toBe(focused);
  });
});
