import { css, html, nothing } from 'lit';
import { property } from 'lit/decorators.js';
import { ifDefined } from 'lit/directives/if-defined.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

/** Shows `label` with its first character upper-cased ("settings" becomes "Settings"). */
export function displayLabel(label: string | undefined): string {
  if (!label) return '';
  return label.charAt(0).toUpperCase() + label.slice(1);
}

/**
 * A button with variants, tones and the states "busy", "done" and "toggled". Clicks on the
 * inner native button reach the element itself, so pages listen to `click` on it.
 */
export class VelkButton extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_tone: var(--foreground-color, var(--color-primary-500));
        --_on-tone: var(--_tone);
        --_layer: var(--_tone);
        --_layer-opacity: 0.2;
        --_spinner: var(--_tone);
        display: inline-block;
        vertical-align: middle;
      }
      :host([tone='neutral']) {
        --_tone: var(--color-foreground-500);
      }
      :host([tone='positive']) {
        --_tone: var(--color-positive);
      }
      :host([tone='warning']) {
        --_tone: var(--color-warning-600);
      }
      :host([tone='negative']) {
        --_tone: var(--color-negative);
      }
      :host([disabled]) {
        opacity: 0.4;
        pointer-events: none;
      }
      :host([state='busy']),
      :host([state='done']) {
        pointer-events: none;
      }

      button {
        position: relative;
        display: flex;
        align-items: center;
        justify-content: center;
        width: 100%;
        height: var(--button-height, 32px);
        min-width: var(--button-height, 32px);
        margin: 0;
        padding: 0 8px;
        overflow: hidden;
        font-size: 16px;
        color: var(--_on-tone);
        background-color: var(--button-group-background, var(--color-base-white));
        border: 1px solid var(--border-color, var(--_tone));
        border-radius: var(--border-top-left-radius, var(--input-border-radius))
          var(--border-top-right-radius, var(--input-border-radius))
          var(--border-bottom-right-radius, var(--input-border-radius))
          var(--border-bottom-left-radius, var(--input-border-radius));
        outline: none;
        cursor: pointer;
        transition:
          background-color 0.2s ease-in-out,
          border-color 0.2s ease-in-out;
      }
      :host([size='small']) button {
        height: 24px;
        min-width: 24px;
      }
      button:hover,
      button:active,
      button:focus-visible {
        border-color: var(--_tone);
      }
      button:focus-visible {
        box-shadow: inset 0 0 0 1px var(--_tone);
      }

      /* The hover layer grows as a ripple from the centre; a press fills it at once. */
      .layer {
        position: absolute;
        left: 50%;
        top: 50%;
        width: max(200%, 100px);
        aspect-ratio: 1;
        border-radius: 50%;
        background-color: var(--_layer);
        opacity: 0;
        transform: translate(-50%, -50%) scale(0);
        transition:
          opacity 0.4s,
          transform 0.4s;
        pointer-events: none;
      }
      button:hover .layer,
      button:focus-visible .layer,
      :host([state='toggled']) .layer {
        opacity: var(--_layer-opacity);
        transform: translate(-50%, -50%) scale(1);
      }
      button:active .layer {
        opacity: var(--_layer-opacity);
        transform: translate(-50%, -50%) scale(1);
        transition: none;
      }

      .label {
        position: relative;
        margin: 0 8px;
        font-size: 14px;
        font-weight: 500;
        line-height: 22px;
        letter-spacing: -0.015em;
        white-space: nowrap;
      }
      .icon {
        position: relative;
        display: inline-flex;
        align-items: center;
      }
      ::slotted(*) {
        --icon-size: 16px;
        width: 16px;
        height: 16px;
        font-size: 16px;
        color: var(--_on-tone);
      }
      :host([icon-only]) ::slotted(*) {
        --icon-size: 20px;
        width: 20px;
        height: 20px;
        font-size: 20px;
      }
      .count {
        position: relative;
        min-width: 18px;
        padding: 0 5px;
        margin-right: 4px;
        border-radius: 9px;
        font-size: 11px;
        font-weight: 600;
        line-height: 18px;
        text-align: center;
        color: var(--color-text-on-foreground);
        background-color: var(--_tone);
      }

      :host([state='busy']) .label,
      :host([state='busy']) .icon,
      :host([state='busy']) .count {
        visibility: hidden;
      }
      .spinner {
        position: absolute;
        left: calc(50% - 8px);
        top: calc(50% - 8px);
        width: 16px;
        height: 16px;
        border: 2px solid var(--_spinner);
        border-right-color: transparent;
        border-radius: 50%;
        animation: spin 0.6s linear infinite;
      }
      @keyframes spin {
        to {
          transform: rotate(360deg);
        }
      }

      :host([variant='primary']) {
        --_on-tone: var(--color-text-on-foreground);
        --_layer: var(--color-foreground);
        --_layer-opacity: 0.15;
        --_spinner: var(--color-background);
      }
      :host([variant='primary']) button {
        background-color: var(--_tone);
        border-color: transparent;
      }
      :host([variant='primary']) button:focus-visible {
        box-shadow: none;
        outline: 2px solid var(--color-background);
        outline-offset: -4px;
      }
      :host([variant='minimal']) button {
        background-color: transparent;
        border-color: transparent;
      }
      :host([variant='minimal']) button:focus-visible {
        box-shadow: inset 0 0 0 2px var(--_tone);
      }
    `
  ];

  @property() label = '';
  // `variant` and `tone` appear as attributes only when they were set: the button group
  // styles the buttons that carry them, and a default written onto every button would
  // match its rules everywhere. Unset, a button looks like "default" in both.
  /** "primary" (filled) or "minimal" (frameless); every other value looks like "default". */
  @property({ reflect: true }) variant?: string;
  /** "default", "neutral", "positive", "warning" or "negative". */
  @property({ reflect: true }) tone?: string;
  /** "none", "busy", "done" or "toggled"; only the page changes it. */
  @property({ reflect: true }) state = 'none';
  @property({ reflect: true }) size = 'medium';
  @property({ type: Boolean, reflect: true, attribute: 'icon-only' }) iconOnly = false;
  @property({ type: Boolean, reflect: true }) disabled = false;
  @property() type: 'button' | 'submit' | 'reset' = 'button';
  @property() testid?: string;
  @property() count?: number | string;
  @property() tooltip?: string;
  @property() keyshortcuts?: string;

  override focus(options?: FocusOptions): void {
    this.renderRoot.querySelector('button')?.focus(options);
  }

  protected override render() {
    const text = displayLabel(this.label);
    const showLabel = text !== '' && !this.iconOnly && this.state !== 'done';
    const hasCount = this.count !== undefined && this.count !== null && this.count !== '';
    return html`<button
      part="button"
      type=${this.type}
      ?disabled=${this.disabled}
      ?inert=${this.inert}
      aria-label=${ifDefined(text || undefined)}
      aria-busy=${ifDefined(this.state === 'busy' ? 'true' : undefined)}
      aria-pressed=${ifDefined(this.state === 'toggled' ? 'true' : undefined)}
      aria-keyshortcuts=${ifDefined(this.keyshortcuts)}
      title=${ifDefined(this.tooltip)}
      data-testid=${ifDefined(this.testid)}
    >
      <span class="layer"></span>
      <span class="icon" part="icon">
        ${this.state === 'done'
          ? html`<velk-icon icon="CheckOutlined" size="medium"></velk-icon>`
          : html`<slot name="icon"></slot>`}
      </span>
      ${showLabel ? html`<span class="label" part="label">${text}</span>` : nothing}
      ${hasCount ? html`<span class="count" part="count">${this.count}</span>` : nothing}
      <span class="icon"><slot name="suffix-icon"></slot></span>
      ${this.state === 'busy' ? html`<span class="spinner"></span>` : nothing}
    </button>`;
  }
}
