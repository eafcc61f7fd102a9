import { css, html, nothing } from 'lit';
import { property, query } from 'lit/decorators.js';
import { ifDefined } from 'lit/directives/if-defined.js';
import { live } from 'lit/directives/live.js';
import { VelkFormControl } from './base/VelkFormControl.js';
import { baseStyles, scrollbarStyles } from './base/VelkElement.js';

export interface SearchDetail {
  value: string;
}

/**
 * A search field with a clear button and a search button. Typing updates `value` before the
 * field's `input` event reaches the page; Enter and both buttons dispatch "search".
 */
export class VelkSearchInput extends VelkFormControl {
  static override styles = [
    baseStyles,
    scrollbarStyles,
    css`
      :host {
        display: block;
      }
      .field {
        display: flex;
        align-items: center;
        gap: 2px;
        padding: calc(var(--input-padding-vertical) - var(--input-border-width))
          calc(var(--control-input-padding-horizontal) - var(--input-border-width));
        line-height: 24px;
        color: var(--color-text-on-background);
        background-color: var(--input-background);
        border: 1px solid transparent;
        border-left-width: 4px;
        border-radius: 0.25rem;
        outline: 1px solid var(--input-border-color);
        outline-offset: -1px;
      }
      @media (prefers-reduced-motion: no-preference) {
        .field {
          transition:
            border-color 0.2s,
            box-shadow 0.2s;
        }
      }
      .field:hover {
        box-shadow: 0 0 10px rgb(0 0 0 / 0.1);
      }
      .field:focus-within {
        outline: none;
        background-color: var(--color-background);
        border-color: var(--input-border-color-focussed);
      }
      :host([disabled]) .field {
        opacity: 0.4;
        cursor: not-allowed;
      }
      input {
        flex: 1;
        min-width: 0;
        margin: 0;
        padding: 0;
        font-size: var(--text-font-size, 14px);
        line-height: 24px;
        color: inherit;
        background: transparent;
        border: none;
        outline: none;
        appearance: none;
        -webkit-appearance: none;
      }
      input::placeholder {
        color: var(--color-text-on-background-500);
      }
      input::-webkit-search-decoration,
      input::-webkit-search-cancel-button,
      input::-webkit-search-results-button,
      input::-webkit-search-results-decoration {
        display: none;
        -webkit-appearance: none;
      }
    `
  ];

  @property({ reflect: true }) value = '';
  @property() placeholder?: string;
  @property({ type: Number }) maxlength?: number;

  @query('input') private input!: HTMLInputElement;

  override focus(options?: FocusOptions): void {
    this.input?.focus(options);
  }

  #search(): void {
    this.emit<SearchDetail>('search', { value: this.value });
  }

  // The field's own input event is composed and reaches the page after this handler, so the
  // element's value is current by the time the page reads it.
  #onInput = (event: Event): void => {
    this.value = (event.target as HTMLInputElement).value;
  };

  // The native change event does not leave the shadow root; the element re-dispatches it.
  #onChange = (): void => {
    this.dispatchEvent(new Event('change', { bubbles: true, composed: true }));
  };

  #onKeyDown = (event: KeyboardEvent): void => {
    if (event.key === 'Enter') this.#search();
  };

  #onClear = (): void => {
    this.value = '';
    this.input.value = '';
    this.#search();
    this.input.focus();
  };

  protected override render() {
    return html`<div class="field" part="field">
      <input
        part="input"
        type="search"
        .value=${live(this.value ?? '')}
        placeholder=${ifDefined(this.placeholder)}
        maxlength=${ifDefined(this.maxlength)}
        aria-label=${ifDefined(this.label)}
        aria-invalid=${ifDefined(this.invalid ? 'true' : undefined)}
        data-testid=${ifDefined(this.testid)}
        ?disabled=${this.disabled}
        ?readonly=${this.readonly}
        ?required=${this.required}
        ?inert=${this.inert}
        @input=${this.#onInput}
        @change=${this.#onChange}
        @keydown=${this.#onKeyDown}
      />
      ${this.value
        ? html`<velk-button
            class="clear"
            variant="minimal"
            tone="neutral"
            size="small"
            icon-only
            label="clear"
            ?disabled=${this.disabled || this.readonly}
            @click=${this.#onClear}
          >
            <velk-icon slot="icon" icon="CloseOutlined"></velk-icon>
          </velk-button>`
        : nothing}
      <velk-button
        class="search"
        variant="minimal"
        tone="neutral"
        size="small"
        icon-only
        label="search"
        ?disabled=${this.disabled}
        @click=${this.#search}
      >
        <velk-icon slot="icon" icon="SearchOutlined"></velk-icon>
      </velk-button>
    </div>`;
  }
}
