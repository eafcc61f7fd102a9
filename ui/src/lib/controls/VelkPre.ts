import { css, html, nothing } from 'lit';
import { property, query } from 'lit/decorators.js';
import { VelkElement, baseStyles, scrollbarStyles } from './base/VelkElement.js';

/** A preformatted block, optionally with a button that copies its text. */
export class VelkPre extends VelkElement {
  static override styles = [
    baseStyles,
    scrollbarStyles,
    css`
      :host {
        position: relative;
        display: block;
      }
      pre {
        margin: 0;
        padding: 8px 12px;
        overflow: auto;
        font-family: monospace;
        font-style: italic;
        white-space: pre-wrap;
        word-break: break-word;
        /* The background is light in both themes, so the text stays dark in both. */
        color: #0f172a;
        background-color: var(--tw4-slate-50);
      }
      /* Room for the copy button and its margin, also beside a single line. */
      :host([show-copy-button]) pre {
        min-height: 52px;
        padding-right: 52px;
      }
      .copy {
        position: absolute;
        top: 0;
        right: 0;
        margin: 10px;
      }
    `
  ];

  @property({ type: Boolean, reflect: true, attribute: 'show-copy-button' }) showCopyButton = false;

  @query('slot') private slotElement!: HTMLSlotElement;

  /** The text of the default slot's nodes (flattened), joined without separators. */
  get text(): string {
    const nodes = this.slotElement?.assignedNodes({ flatten: true }) ?? [];
    return nodes.map((node) => node.textContent ?? '').join('');
  }

  /** Writes the text to the clipboard; an empty text or a refused write changes nothing. */
  async copy(): Promise<void> {
    const text = this.text;
    if (text === '' || !navigator.clipboard?.writeText) return;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // A refused clipboard write is not the user's concern here; nothing is shown.
    }
  }

  #onCopyClick = (): void => {
    void this.copy();
  };

  protected override render() {
    return html`<pre part="root"><slot></slot></pre>
      ${this.showCopyButton
        ? html`<velk-button
            class="copy"
            variant="minimal"
            tone="neutral"
            icon-only
            label="copy"
            @click=${this.#onCopyClick}
          >
            <velk-icon slot="icon" icon="ContentCopyOutlined"></velk-icon>
          </velk-button>`
        : nothing}`;
  }
}
