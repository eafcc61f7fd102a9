// Helpers shared by the controls' tests.
import type { LitElement } from 'lit';
import './index.js';

/** Renders `markup` into a fresh container of the document and waits for every control. */
export async function mount<T extends Element = HTMLElement>(markup: string): Promise<T> {
  document.body.innerHTML = '';
  const container = document.createElement('div');
  container.innerHTML = markup;
  document.body.append(container);
  await settle(container);
  return container.firstElementChild as T;
}

/** Waits until every control in `root` (and in their shadow roots) has finished updating. */
export async function settle(root: ParentNode = document.body): Promise<void> {
  for (let round = 0; round < 5; round++) {
    const pending = collect(root).filter((element) => !element.hasUpdated || element.isUpdatePending);
    if (pending.length === 0) return;
    await Promise.all(pending.map((element) => element.updateComplete));
  }
}

function collect(root: ParentNode): LitElement[] {
  const found: LitElement[] = [];
  for (const element of Array.from(root.querySelectorAll('*'))) {
    if (element.localName.startsWith('velk-')) {
      const control = element as LitElement;
      found.push(control);
      if (control.shadowRoot) found.push(...collect(control.shadowRoot));
    }
  }
  return found;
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
