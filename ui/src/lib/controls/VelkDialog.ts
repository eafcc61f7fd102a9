import { css, html, nothing, type PropertyValues } from 'lit';
import { property } from 'lit/decorators.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

const EASE_OUT_CUBIC = 'cubic-bezier(0.33, 1, 0.68, 1)';
const EASE_IN_CUBIC = 'cubic-bezier(0.32, 0, 0.67, 0)';

// Attribute form of `closeOnOverlayClick`: present means true unless it reads "false".
const booleanText = {
  fromAttribute: (value: string | null) => value === null || value !== 'false',
  toAttribute: (value: boolean) => (value ? '' : 'false')
};

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// Resolves when the animation ends, and also when it is cancelled because its element left
// the page, so that callers never wait forever.
function settled(animation: Animation): Promise<void> {
  return animation.finished.then(
    () => undefined,
    () => undefined
  );
}

/**
 * A modal panel over a dimming overlay. Pages either drive `open` themselves (no animation,
 * no events) or call `show()` and `hide()`, which animate and then dispatch "dialog-open"
 * and "dialog-close".
 */
export class VelkDialog extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        display: contents;
      }
      .overlay {
        position: fixed;
        inset: 0;
        z-index: 1000;
        background-color: color-mix(in srgb, var(--color-foreground-900) 40%, transparent);
      }
      .panel {
        position: fixed;
        top: 50%;
        left: 0;
        right: 0;
        translate: 0 -50%;
        z-index: 10001;
        width: fit-content;
        max-width: 85vw;
        margin: 0 auto;
        padding: 16px;
        color: var(--color-text-on-background);
        background-color: var(--color-background);
        border: none;
        border-radius: var(--border-radius, 4px);
        box-shadow: var(--tw4-shadow-md);
      }
      .header {
        display: flex;
        justify-content: flex-end;
        margin: -16px -16px 16px;
        padding: 4px 4px 4px 16px;
        background-color: var(--color-background-800);
        border-radius: var(--border-radius, 4px) var(--border-radius, 4px) 0 0;
      }
      .titles {
        display: flex;
        flex-direction: column;
        justify-content: center;
        min-height: 40px;
      }
      .titles[hidden] {
        display: none;
      }
      .primary-title {
        margin: 0;
        font-size: 14px;
        font-weight: 600;
        color: var(--color-text-on-background);
      }
      .secondary-title {
        margin: 0;
        font-size: 12px;
        font-weight: 400;
        color: var(--color-text-on-background-500);
      }
      .footer {
        margin: 16px -16px -16px;
        padding: 8px 16px;
        background-color: var(--color-background-800);
        border-radius: 0 0 var(--border-radius, 4px) var(--border-radius, 4px);
      }
    `
  ];

  /** While false nothing is rendered. */
  @property({ type: Boolean }) open = false;
  @property({ attribute: 'primary-title' }) primaryTitle = '';
  @property({ attribute: 'secondary-title' }) secondaryTitle = '';
  @property({ attribute: 'close-on-overlay-click', converter: booleanText })
  closeOnOverlayClick = true;

  // Each show() or hide() takes a new generation, so that an animation that was overtaken
  // by a later call (or by the page closing the dialog) dispatches nothing.
  #generation = 0;
  #closing = false;

  /** Opens the dialog, fades it in and dispatches "dialog-open" when the panel is in place. */
  async show(): Promise<void> {
    const generation = ++this.#generation;
    this.#closing = false;
    this.open = true;
    await this.updateComplete;
    await nextFrame();
    const { overlay, panel } = this.#parts();
    if (generation !== this.#generation || !overlay || !panel) return;
    overlay.animate([{ opacity: 0 }, { opacity: 1 }], {
      duration: 300,
      easing: EASE_OUT_CUBIC,
      fill: 'backwards'
    });
    const panelIn = panel.animate(
      [
        { opacity: 0, scale: '0.8' },
        { opacity: 1, scale: '1' }
      ],
      { duration: 300, delay: 100, easing: EASE_OUT_CUBIC, fill: 'backwards' }
    );
    await settled(panelIn);
    if (generation === this.#generation && this.open) this.emit('dialog-open');
  }

  /** Fades the dialog out, closes it and dispatches "dialog-close"; does nothing while closed. */
  async hide(): Promise<void> {
    if (!this.open || this.#closing) return;
    const generation = ++this.#generation;
    this.#closing = true;
    await this.updateComplete;
    const { overlay, panel } = this.#parts();
    if (generation !== this.#generation || !overlay || !panel) {
      if (generation === this.#generation) this.#closing = false;
      return;
    }
    panel.animate(
      [
        { opacity: 1, scale: '1' },
        { opacity: 0, scale: '0.8' }
      ],
      { duration: 200, easing: EASE_IN_CUBIC, fill: 'forwards' }
    );
    const overlayOut = overlay.animate([{ opacity: 1 }, { opacity: 0 }], {
      duration: 200,
      delay: 100,
      easing: EASE_IN_CUBIC,
      fill: 'forwards'
    });
    await settled(overlayOut);
    if (generation !== this.#generation || !this.open) return;
    this.#closing = false;
    this.open = false;
    await this.updateComplete;
    this.emit('dialog-close');
  }

  protected override willUpdate(changed: PropertyValues<this>): void {
    // The page closing the dialog directly overtakes any running animation.
    if (changed.has('open') && !this.open) {
      this.#generation++;
      this.#closing = false;
    }
  }

  #parts(): { overlay: HTMLElement | null; panel: HTMLElement | null } {
    return {
      overlay: this.renderRoot.querySelector<HTMLElement>('.overlay'),
      panel: this.renderRoot.querySelector<HTMLElement>('.panel')
    };
  }

  #onOverlayClick = (): void => {
    if (this.closeOnOverlayClick) void this.hide();
  };

  #onCloseClick = (): void => {
    void this.hide();
  };

  protected override render() {
    if (!this.open) return nothing;
    const hasTitles = this.primaryTitle !== '' || this.secondaryTitle !== '';
    return html`<div class="overlay" part="overlay" @click=${this.#onOverlayClick}></div>
      <dialog class="panel" part="panel" open role="dialog" aria-modal="true" aria-labelledby="title">
        <div class="header">
          <velk-button
            class="close-button"
            variant="minimal"
            tone="neutral"
            icon-only
            label="close"
            @click=${this.#onCloseClick}
          >
            <velk-icon slot="icon" icon="CloseOutlined"></velk-icon>
          </velk-button>
        </div>
        <div class="titles" ?hidden=${!hasTitles}>
          ${this.primaryTitle ? html`<h2 class="primary-title" id="title">${this.primaryTitle}</h2>` : nothing}
          ${this.secondaryTitle ? html`<p class="secondary-title">${this.secondaryTitle}</p>` : nothing}
        </div>
        <div class="body" part="body"><slot></slot></div>
        <div class="footer" part="footer"><slot name="footer"></slot></div>
      </dialog>`;
  }
}
