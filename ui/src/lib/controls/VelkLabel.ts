import { css, html, type PropertyValues } from 'lit';
import { property, query } from 'lit/decorators.js';
import { ifDefined } from 'lit/directives/if-defined.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';
import { VelkSwitch } from './VelkSwitch.js';

// Room kept free beside a one-line label before it counts as cut.
const TRUNCATION_MARGIN = 32;

/**
 * The caption of another element of the page (`for` names its id). A click acts on that
 * element, and a library control gets the caption as its accessible name.
 */
export class VelkLabel extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        display: flex;
        align-items: center;
        gap: 4px;
        min-width: 0;
        font-weight: var(--label-font-weight, 500);
        color: var(--color-foreground);
        hyphens: auto;
      }
      .text {
        min-width: 0;
        overflow: hidden;
        white-space: nowrap;
        text-overflow: ellipsis;
      }
      :host([wrap]) .text {
        white-space: normal;
        overflow: visible;
      }
      .post {
        display: inline-flex;
        flex: none;
      }
    `
  ];

  @property({ reflect: true }) for?: string;
  @property() tooltip?: string;
  @property({ type: Boolean, reflect: true }) wrap = false;

  /** Whether the one-line text is wider than the room it has. */
  protected cut = false;

  @query('.text') private textElement!: HTMLElement;
  @query('.post') private postElement!: HTMLElement;

  #resizeObserver?: ResizeObserver;

  override connectedCallback(): void {
    super.connectedCallback();
    this.addEventListener('click', this.#onClick);
    if (typeof ResizeObserver !== 'undefined') {
      this.#resizeObserver = new ResizeObserver(() => this.#measure());
      this.#resizeObserver.observe(this);
    }
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.removeEventListener('click', this.#onClick);
    this.#resizeObserver?.disconnect();
    this.#resizeObserver = undefined;
  }

  /** The labelled element, looked up in the same document or shadow root as the label. */
  get target(): HTMLElement | null {
    if (!this.for) return null;
    const root = this.getRootNode() as Document | ShadowRoot;
    return typeof root.getElementById === 'function' ? root.getElementById(this.for) : null;
  }

  /** The caption: the text of the default slot, trimmed. */
  get text(): string {
    return Array.from(this.childNodes)
      .filter((node) => !(node instanceof Element && node.hasAttribute('slot')))
      .map((node) => node.textContent ?? '')
      .join('')
      .trim();
  }

  protected override firstUpdated(changed: PropertyValues): void {
    super.firstUpdated(changed);
    const target = this.target;
    if (target instanceof VelkElement) target.setAttribute('label', this.text);
    this.#measure();
  }

  protected override updated(changed: PropertyValues): void {
    super.updated(changed);
    if (changed.has('wrap') && changed.get('wrap') !== undefined) this.#measure();
  }

  #onClick = (event: MouseEvent): void => {
    const target = this.target;
    // A click that started on the labelled element itself has already acted on it.
    if (target === null || event.composedPath().includes(target)) return;
    if (target instanceof HTMLInputElement && (target.type === 'checkbox' || target.type === 'radio')) {
      if (!target.readOnly && !target.disabled) target.click();
    } else if (target instanceof VelkSwitch) {
      if (!target.readonly && !target.disabled) target.toggleByLabel();
    } else {
      target.focus();
    }
  };

  // Measures the text on one line in a throw-away element of the page body, since the
  // label's own text element is already clipped to the room it has.
  #measure(): void {
    if (!this.hasUpdated || !this.isConnected) return;
    let cut = false;
    if (!this.wrap) {
      const probe = document.createElement('span');
      const font = getComputedStyle(this.textElement).font;
      probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;left:-10000px;top:0';
      if (font) probe.style.font = font;
      probe.textContent = this.text;
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      const room = this.getBoundingClientRect().width - this.postElement.getBoundingClientRect().width;
      cut = width > room - TRUNCATION_MARGIN;
    }
    if (cut !== this.cut) {
      this.cut = cut;
      this.requestUpdate();
    }
  }

  /** What the label shows as its tooltip: the full text when cut, else the `tooltip`. */
  get tooltipText(): string | undefined {
    if (this.cut) return this.tooltip ? `${this.tooltip} (${this.text})` : this.text;
    return this.tooltip || undefined;
  }

  protected override render() {
    return html`<span class="text" part="text" title=${ifDefined(this.tooltipText)}><slot></slot></span
      ><span class="post" part="post"><slot name="post"></slot></span>`;
  }
}
