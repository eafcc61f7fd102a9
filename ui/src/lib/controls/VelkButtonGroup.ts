import { css, html } from 'lit';
import { VelkElement, baseStyles } from './base/VelkElement.js';

/** A row of buttons joined into one frame; while hovered, toned buttons get a light background. */
export class VelkButtonGroup extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        display: flex;
        width: fit-content;
        overflow: hidden;
        border-radius: var(--input-border-radius, 3px);
      }
      ::slotted(*) {
        --border-top-left-radius: 0;
        --border-top-right-radius: 0;
        --border-bottom-right-radius: 0;
        --border-bottom-left-radius: 0;
      }
      ::slotted(:first-child) {
        --border-top-left-radius: var(--input-border-radius, 3px);
        --border-bottom-left-radius: var(--input-border-radius, 3px);
      }
      ::slotted(:last-child) {
        --border-top-right-radius: var(--input-border-radius, 3px);
        --border-bottom-right-radius: var(--input-border-radius, 3px);
      }
      /* Neighbouring outlined buttons share one frame line. */
      ::slotted([variant='default']:not(:first-child)) {
        margin-left: -1px;
      }
      ::slotted([variant='primary']:not(:first-child):not(:last-child)) {
        border-left: 1px solid var(--color-background);
      }
      :host(.is-mouseover) ::slotted([tone='default']:not([disabled])) {
        --button-group-background: var(--color-primary-100);
      }
      :host(.is-mouseover) ::slotted([tone='neutral']:not([disabled])) {
        --button-group-background: var(--color-foreground-100);
      }
      :host(.is-mouseover) ::slotted([tone='positive']:not([disabled])) {
        --button-group-background: var(--color-positive-100);
      }
      :host(.is-mouseover) ::slotted([tone='warning']:not([disabled])) {
        --button-group-background: var(--color-warning-100);
      }
      :host(.is-mouseover) ::slotted([tone='negative']:not([disabled])) {
        --button-group-background: var(--color-negative-100);
      }
    `
  ];

  override connectedCallback(): void {
    super.connectedCallback();
    this.addEventListener('mouseover', this.#onMouseOver);
    this.addEventListener('mouseout', this.#onMouseOut);
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.removeEventListener('mouseover', this.#onMouseOver);
    this.removeEventListener('mouseout', this.#onMouseOut);
    this.classList.remove('is-mouseover');
  }

  #onMouseOver = (): void => {
    this.classList.add('is-mouseover');
  };

  // Moving between two buttons of the group also fires mouseout; only leaving the group counts.
  #onMouseOut = (event: MouseEvent): void => {
    const to = event.relatedTarget;
    if (to instanceof Node && this.contains(to)) return;
    this.classList.remove('is-mouseover');
  };

  protected override render() {
    return html`<slot></slot>`;
  }
}
