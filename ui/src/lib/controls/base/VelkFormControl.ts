import type { PropertyValues } from 'lit';
import { property } from 'lit/decorators.js';
import { VelkElement } from './VelkElement.js';

/**
 * Base of the controls that wrap one native field (`velk-switch`, `velk-search-input`).
 * Subclasses declare `value` with their own type and converter; every change of it,
 * whether made by the user or by the page, is announced as the "value" event.
 */
export abstract class VelkFormControl extends VelkElement {
  @property({ type: Boolean, reflect: true }) readonly = false;
  @property({ type: Boolean, reflect: true }) disabled = false;
  @property({ type: Boolean, reflect: true }) invalid = false;
  @property({ type: Boolean, reflect: true }) required = false;
  @property({ reflect: true }) message?: string;
  @property({ attribute: 'message-type' }) messageType = 'error';
  @property({ type: Boolean }) triggered = false;
  @property({ type: Number, attribute: 'preferred-width' }) preferredWidth = 300;
  /** The accessible name of the inner field. */
  @property({ reflect: true }) label?: string;
  /** Copied to the inner field as `data-testid`. */
  @property() testid?: string;

  abstract value: unknown;

  protected override updated(changed: PropertyValues): void {
    super.updated(changed);
    // The first assignment (the default, or the page's value before the first render)
    // has no previous value and is not a change.
    if (changed.has('value') && changed.get('value') !== undefined) {
      this.emit('value', this.value);
    }
  }
}
