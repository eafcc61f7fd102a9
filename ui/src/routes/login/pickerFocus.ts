// The picker takes the keyboard as it appears: the sign-in web view that had the keys is
// gone, and without a focused card Tab and Enter would do nothing until a click.

import type { Attachment } from 'svelte/attachments';

export const focusFirstCard: Attachment<HTMLElement> = (grid) => {
  grid.querySelector<HTMLElement>('.app-card')?.focus();
};
