// Helpers shared by the controls' tests.
import './index.js';
import { settle } from '../testing/settle.js';

export { settle };

/** Renders `markup` into a fresh container of the document and waits for every control. */
export async function mount<T extends Element = HTMLElement>(markup: string): Promise<T> {
  document.body.innerHTML = '';
  const container = document.createElement('div');
  container.innerHTML = markup;
  document.body.append(container);
  await settle(container);
  return container.firstElementChild as T;
}

/** The first element matching `selector` in the shadow root of `host`. */
export function inner<T extends Element = HTMLElement>(host: Element, selector: string): T {
  const found = host.shadowRoot?.querySelector<T>(selector);
  if (!found) throw new Error(`no ${selector} in ${host.localName}`);
  return found;
}

/** Records the events of the given names that reach `target`, in order. */
export function record(target: EventTarget, ...names: string[]): Array<{ type: string; detail: unknown }> {
  const events: Array<{ type: string; detail: unknown }> = [];
  for (const name of names) {
    target.addEventListener(name, (event) => events.push({ type: name, detail: (event as CustomEvent).detail }));
  }
  return events;
}
