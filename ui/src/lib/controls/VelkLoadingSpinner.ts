import { css, html } from 'lit';
import { property } from 'lit/decorators.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

/** A turning ring that fills its space and centres itself. */
export class VelkLoadingSpinner extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_diameter: 80px;
        display: flex;
        flex-direction: column;
        flex-grow: 1;
        align-items: center;
        justify-content: center;
        gap: 16px;
      }
      :host([size='tiny']) {
        --_diameter: 12px;
      }
      :host([size='small']) {
        --_diameter: 20px;
      }
      :host([size='medium']) {
        --_diameter: 40px;
      }
      .ring {
        width: var(--_diameter);
        height: var(--_diameter);
        border-radius: 50%;
        border: 1px solid rgb(0 0 0 / 0.2);
        border-left-color: var(--velk-loading-spinner-color, var(--color-primary-500));
        animation:
          spin 1.2s linear infinite,
          fade-in 0.25s ease-in both;
      }
      @keyframes spin {
        to {
          transform: rotate(360deg);
        }
      }
      @keyframes fade-in {
        from {
          opacity: 0;
        }
      }
    `
  ];

  /** "tiny" 12, "small" 20, "medium" 40 or "large" 80 pixels. */
  @property({ reflect: true }) size = 'large';

  protected override render() {
    return html`<div class="ring" part="spinner" role="progressbar" aria-busy="true"></div>`;
  }
}
