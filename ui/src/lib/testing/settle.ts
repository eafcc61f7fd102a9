// Test support: waits for the `velk-` controls of a subtree to finish updating. It loads
// no control itself, so a test can use it after resetting the module registry.

import type { LitElement } from 'lit';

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
