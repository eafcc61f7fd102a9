import { css, html, nothing } from 'lit';
import { property } from 'lit/decorators.js';
import { ifDefined } from 'lit/directives/if-defined.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

/** One entry of a `velk-menu`; `focused` is driven by the menu's keyboard handling. */
export class VelkMenuItem extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_text: var(--color-text-on-background);
        --_icon: var(--_text);
        display: flex;
        align-items: center;
        gap: 8px;
        min-height: 40px;
        padding: 0 8px;
        color: var(--_text);
        cursor: pointer;
        -webkit-user-select: none;
        user-select: none;
      }
      :host([tone='primary']) {
        --_text: var(--foreground-color, var(--color-primary-500));
      }
      :host([tone='neutral']) {
        --_icon: var(--color-foreground-500);
      }
      :host([tone='positive']) {
        --_text: var(--color-positive);
      }
      :host([tone='warning']) {
        --_text: var(--color-warning-600);
      }
      :host([tone='negative']) {
        --_text: var(--color-negative);
      }
      :host(:hover:not([disabled]):not([focused])) {
        background-color: var(--color-primary-50);
      }
      :host(:is([tone='positive'], [tone='warning'], [tone='negative']):hover:not([disabled])) {
        --_icon: #fff;
        color: #fff;
        background-color: var(--_text);
      }
      :host([focused]) {
        background-color: var(--color-primary-100);
      }
      :host([disabled]) {
        opacity: 0.5;
        cursor: not-allowed;
      }
      .icon-cell {
        display: inline-flex;
        flex: none;
        align-items: center;
        justify-content: center;
        width: 20px;
        color: var(--_icon);
        --icon-size: 20px;
      }
      .content {
        flex: 1;
        min-width: 0;
      }
      .text,
      .description {
        overflow: hidden;
        white-space: nowrap;
        text-overflow: ellipsis;
      }
      :host([wrap-text]) .text,
      :host([wrap-text]) .description {
        white-space: normal;
      }
      .description {
        font-size: 12px;
        opacity: 0.7;
      }
      .code {
        flex: none;
        font-size: 12px;
        opacity: 0.7;
      }
      .actions {
        display: none;
        flex: none;
      }
      :host(:hover) .actions,
      :host([focused]) .actions {
        display: inline-flex;
      }
    `
  ];

  @property({ type: Boolean, reflect: true }) selected = false;
  @property({ reflect: true }) tone = 'neutral';
  @property({ type: Boolean, reflect: true }) disabled = false;
  @property({ type: Boolean, reflect: true }) focused = false;
  @property() label?: string;
  @property() description?: string;
  @property() code?: string;
  @property({ reflect: true }) value?: string;
  @property() tooltip?: string;
  @property({ type: Boolean, reflect: true, attribute: 'no-icon' }) noIcon = false;
  @property({ type: Boolean, reflect: true, attribute: 'wrap-text' }) wrapText = false;

  constructor() {
    super();
    // Registered before any page listener, so a disabled item's clicks reach no page code.
    this.addEventListener('click', (event) => {
      if (this.disabled) {
        event.stopImmediatePropagation();
        event.preventDefault();
      }
    });
  }

  override connectedCallback(): void {
    super.connectedCallback();
    if (!this.hasAttribute('role')) this.setAttribute('role', 'menuitem');
  }

  /** The text the menu matches typed keys against. */
  get text(): string {
    return (this.label ?? this.textContent ?? '').trim();
  }

  protected override updated(): void {
    if (this.disabled) this.setAttribute('aria-disabled', 'true');
    else this.removeAttribute('aria-disabled');
  }

  protected override render() {
    return html`${this.noIcon
        ? nothing
        : html`<span class="icon-cell" part="icon">
            ${this.selected
              ? html`<velk-icon icon="CheckOutlined" size="small"></velk-icon>`
              : html`<slot name="icon"></slot>`}
          </span>`}
      <span class="content" title=${ifDefined(this.tooltip)}>
        <div class="text" part="label">${this.label ?? html`<slot></slot>`}</div>
        ${this.description ? html`<div class="description">${this.description}</div>` : nothing}
      </span>
      ${this.code ? html`<span class="code">${this.code}</span>` : nothing}
      <span class="actions"><slot name="actions"></slot></span>`;
  }
}
