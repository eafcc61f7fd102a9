import { css, html, svg } from 'lit';
import { property } from 'lit/decorators.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';
import { findIcon, iconViewBox } from './icons.js';

/** A vector icon of the built-in set; unknown names fall back to the slotted content. */
export class VelkIcon extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_size: var(--icon-size, 24px);
        display: inline-flex;
        align-items: center;
        justify-content: center;
        flex: none;
        width: var(--_size);
        height: var(--_size);
        color: var(--icon-color, var(--icon-fill, currentColor));
        line-height: 1;
      }
      :host([size='extra-small']) {
        --_size: 16px;
      }
      :host([size='small']) {
        --_size: 20px;
      }
      :host([size='medium']) {
        --_size: 24px;
      }
      :host([size='large']) {
        --_size: 28px;
      }
      svg {
        display: block;
        width: 100%;
        height: 100%;
        fill: currentColor;
      }
    `
  ];

  @property({ reflect: true }) icon?: string;
  /** "extra-small" 16, "small" 20, "medium" 24 or "large" 28 pixels. */
  @property({ reflect: true }) size?: string;

  protected override render() {
    const drawing = findIcon(this.icon);
    if (drawing === undefined) return html`<slot></slot>`;
    return html`<svg part="svg" viewBox=${iconViewBox(drawing)} aria-hidden="true" focusable="false">
      ${svg`<path d=${drawing.path}></path>`}
    </svg>`;
  }
}
