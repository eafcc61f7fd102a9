// Follows a DOM event of a `velk-` control from markup: {@attach on('click', handler)}.
// The controls are interactive inside their shadow roots, which the template linter cannot
// see; an attachment keeps its accessibility rules for plain elements from misfiring.

import type { Attachment } from 'svelte/attachments';

export function on<K extends keyof HTMLElementEventMap>(
  type: K | (string & {}),
  handler: (event: K extends keyof HTMLElementEventMap ? HTMLElementEventMap[K] : CustomEvent) => void
): Attachment<HTMLElement> {
  return (element) => {
    const listener = handler as EventListener;
    element.addEventListener(type, listener);
    return () => element.removeEventListener(type, listener);
  };
}
