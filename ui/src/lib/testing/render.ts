// Test support: mounts a component into the simulated document with an empty translation
// table, so every translated text shows its key. A test that resets the module registry
// loads this module afresh too, so that it mounts with the same Svelte as the component.

import { flushSync, mount, unmount, type Component } from 'svelte';
import { addMessages, init } from 'svelte-i18n';
import { flushPromises } from '$lib/bridge/testing';
import { settle } from './settle';

export interface Rendered {
  target: HTMLElement;
  // The first element matching `selector`, or null.
  find<T extends Element = HTMLElement>(selector: string): T | null;
  findAll<T extends Element = HTMLElement>(selector: string): T[];
  // The text of the target with runs of white space joined to one blank.
  text(): string;
  // Applies pending state changes to the document.
  flush(): void;
  // Lets the page's pending work run (its calls to the fake bridge answered, its state
  // shown, its controls updated).
  idle(): Promise<void>;
  // Unmounts the component; a second call does nothing.
  destroy(): void;
}

export function useKeysAsTexts(): void {
  addMessages('nl', {});
  void init({ fallbackLocale: 'nl', initialLocale: 'nl' });
}

export function render<Props extends Record<string, unknown>>(
  component: Component<Props>,
  props = {} as Props
): Rendered {
  useKeysAsTexts();
  const target = document.createElement('div');
  document.body.append(target);
  const instance = mount(component, { target, props });
  flushSync();
  let mounted = true;
  return {
    target,
    find: (selector) => target.querySelector(selector),
    findAll: (selector) => Array.from(target.querySelectorAll(selector)),
    text: () => (target.textContent ?? '').replace(/\s+/g, ' ').trim(),
    flush: () => flushSync(),
    async idle() {
      for (let round = 0; round < 3; round++) {
        await flushPromises(20);
        flushSync();
        await settle(target);
      }
    },
    destroy() {
      if (!mounted) return;
      mounted = false;
      void unmount(instance);
      target.remove();
    }
  };
}
