import { css, html, type PropertyValues } from 'lit';
import { property, query, state } from 'lit/decorators.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

/**
 * The filled share of `value` out of `max`, in percent of the track (0 to 100), or
 * undefined when the pair gives no usable share and the bar should keep its width.
 */
export function progressShare(value: unknown, max: unknown): number | undefined {
  if (typeof value !== 'number' || typeof max !== 'number') return undefined;
  if (Number.isNaN(value) || Number.isNaN(max) || max === 0) return undefined;
  return Math.min(100, Math.max(0, (value / max) * 100));
}

/** A horizontal progress bar with optional moving stripes. */
export class VelkProgressBar extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_height: var(--progress-bar-height, 8px);
        --_tone: var(--tw4-blue-500);
        display: block;
        width: 100%;
      }
      :host([tone='neutral']) {
        --_tone: var(--tw4-slate-500);
      }
      :host([tone='negative']) {
        --_tone: var(--tw4-red-500);
      }
      :host([tone='positive']) {
        --_tone: var(--tw4-green-500);
      }
      :host([tone='warning']) {
        --_tone: var(--tw4-yellow-500);
      }
      .track {
        height: var(--_height);
        overflow: hidden;
        border-radius: calc(var(--_height) / 2);
        background-color: var(--tw4-slate-200);
      }
      .bar {
        height: 100%;
        border-radius: inherit;
        background-color: var(--_tone);
        background-image: linear-gradient(
          45deg,
          rgb(255 255 255 / 0.2) 25%,
          transparent 25%,
          transparent 50%,
          rgb(255 255 255 / 0.2) 50%,
          rgb(255 255 255 / 0.2) 75%,
          transparent 75%,
          transparent
        );
        background-size: 30px 30px;
        animation: stripes 2s linear infinite;
      }
      :host([static]) .bar {
        background-image: none;
        animation: none;
      }
      @media (prefers-reduced-motion: no-preference) {
        .bar {
          transition: width 0.3s ease;
        }
      }
      :host(.no-transition) .bar {
        transition: none;
      }
      @keyframes stripes {
        from {
          background-position: 0 0;
        }
        to {
          background-position: 30px 0;
        }
      }
    `
  ];

  @property({ type: Number, reflect: true }) value = 0;
  @property({ type: Number }) max = 100;
  /** "default", "neutral", "negative", "positive" or "warning". */
  @property({ reflect: true }) tone = 'default';
  /** Turns the moving stripes off. */
  @property({ type: Boolean, reflect: true }) static = false;

  @state() private width = 0;

  @query('.bar') private bar!: HTMLElement;

  override connectedCallback(): void {
    super.connectedCallback();
    this.setAttribute('role', 'progressbar');
  }

  protected override willUpdate(changed: PropertyValues<this>): void {
    if (changed.has('value') || changed.has('max')) {
      this.width = progressShare(this.value, this.max) ?? this.width;
    }
  }

  protected override updated(): void {
    // Set through the style object rather than a style attribute, which the pages' content
    // security policy does not admit.
    this.bar.style.width = `${this.width}%`;
    this.setAttribute('data-value', String(this.value));
    this.setAttribute('aria-valuenow', String(this.value));
    this.setAttribute('aria-valuemin', '0');
    this.setAttribute('aria-valuemax', String(this.max));
  }

  protected override render() {
    return html`<div class="track" part="track">
      <div class="bar" part="bar"></div>
    </div>`;
  }
}
