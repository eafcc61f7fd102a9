import { css, html, nothing, type PropertyValues } from 'lit';
import { property, query } from 'lit/decorators.js';
import { ifDefined } from 'lit/directives/if-defined.js';
import { live } from 'lit/directives/live.js';
import { VelkFormControl } from './base/VelkFormControl.js';
import { baseStyles } from './base/VelkElement.js';

// The value is reflected as the attribute texts "true" and "false".
const booleanText = {
  fromAttribute: (value: string | null) => value !== null && value !== 'false',
  toAttribute: (value: boolean) => (value ? 'true' : 'false')
};

// A horizontal pointer movement of at least this many pixels is a drag, not a click.
const DRAG_THRESHOLD = 5;

interface Press {
  pointerId: number;
  startX: number;
  delta: number;
}

/**
 * An on/off switch over an invisible, focusable checkbox. Every user toggle (pointer, Space,
 * or a click on its `velk-label`) changes `value` and delivers one click to the element, which
 * is what pages listen to. A gesture that leaves the value as it was delivers no click.
 */
export class VelkSwitch extends VelkFormControl {
  static override styles = [
    baseStyles,
    css`
      :host {
        --_w: var(--switch-notch-size, 24px);
        --_pad: var(--switch-padding, 8px);
        display: inline-block;
        vertical-align: middle;
        cursor: pointer;
        user-select: none;
        -webkit-user-select: none;
        touch-action: none;
      }
      :host([compact]) {
        --_w: var(--switch-notch-size, 18px);
        --_pad: var(--switch-padding, 4px);
      }
      :host([disabled]) {
        opacity: 0.4;
        cursor: not-allowed;
      }
      :host([disabled]) .area {
        pointer-events: none;
      }
      :host([readonly]) {
        cursor: default;
      }
      .area {
        display: inline-flex;
        padding: var(--_pad);
        padding-left: calc(var(--content-overshoot, 16px) - 6px);
      }
      input {
        position: absolute;
        width: 1px;
        height: 1px;
        margin: 0;
        padding: 0;
        opacity: 0;
        left: -10000px;
        overflow: hidden;
      }
      .switch {
        --_shift: calc(var(--_w) * -1);
        position: relative;
        width: calc(var(--_w) * 2);
        height: var(--_w);
      }
      .switch.on {
        --_shift: 0px;
      }
      .track {
        position: absolute;
        inset: 0;
        overflow: hidden;
        border-radius: var(--_w);
        background-color: var(--color-background-900);
      }
      .track::after {
        content: '';
        position: absolute;
        inset: 0;
        border: 1px solid var(--color-background-800);
        border-radius: inherit;
        pointer-events: none;
      }
      .on .track::after {
        border-color: var(--color-primary-500);
      }
      /* The strip holds the on side, the part under the knob and the off side; the track
         shows two thirds of it. */
      .strip {
        display: flex;
        width: calc(var(--_w) * 3);
        height: 100%;
        transform: translateX(var(--_shift));
      }
      .on-side,
      .off-side,
      .middle {
        flex: none;
        width: var(--_w);
        height: 100%;
      }
      .on-side {
        display: flex;
        align-items: center;
        justify-content: center;
        color: var(--color-text-on-foreground);
        background-color: var(--color-primary-500);
      }
      .middle {
        background: linear-gradient(to right, var(--color-primary-500) 50%, var(--color-background-600) 50%);
      }
      .off-side {
        background-color: var(--color-background-600);
      }
      .knob {
        position: absolute;
        top: 0;
        left: 0;
        display: flex;
        align-items: center;
        justify-content: center;
        width: var(--_w);
        height: var(--_w);
        border: 1px solid var(--color-text-on-background-500);
        border-radius: 50%;
        background-color: var(--color-background);
        transform: translateX(calc(var(--_shift) + var(--_w)));
      }
      .strip,
      .knob {
        transition: transform 0.2s ease;
      }
      .pressed .strip,
      .pressed .knob {
        transition: none;
      }
      .area:hover .knob {
        box-shadow: 0 0 10px rgb(0 0 0 / 0.2);
      }
      .pressed .knob,
      input:focus-visible + .switch .knob {
        top: -1px;
        left: -1px;
        width: calc(var(--_w) + 2px);
        height: calc(var(--_w) + 2px);
        border: 2px solid var(--color-primary-500);
      }
      .sync {
        width: 2px;
        height: 40%;
        border-radius: 1px;
        background-color: var(--color-primary-500);
        animation: spin 1s linear infinite;
      }
      @keyframes spin {
        to {
          transform: rotate(360deg);
        }
      }
      .readonly {
        display: inline-flex;
        color: var(--color-primary);
      }
    `
  ];

  @property({ converter: booleanText, reflect: true }) value = false;
  @property({ type: Boolean, reflect: true }) compact = false;
  @property({ type: Boolean, reflect: true, attribute: 'is-synchronising' }) isSynchronising = false;
  @property({ type: Boolean, reflect: true, attribute: 'hide-check' }) hideCheck = false;
  @property({ type: Boolean, reflect: true, attribute: 'hide-dash' }) hideDash = false;

  @query('input') private checkbox?: HTMLInputElement;
  @query('.switch') private switchElement?: HTMLElement;
  @query('.knob') private knob?: HTMLElement;

  #press: Press | undefined;
  // Set on pointer up, consumed by the click that follows it.
  #gesture: { dragged: boolean; delta: number } | undefined;
  // The value that assistive technology is told while the switch is synchronising.
  #announcedValue = false;

  constructor() {
    super();
    this.preferredWidth = 68;
    // Registered before any page listener: a disabled or read-only switch delivers no clicks.
    this.addEventListener('click', (event) => {
      if (this.disabled || this.readonly) {
        event.stopImmediatePropagation();
        event.preventDefault();
      }
    });
  }

  // The native `id` is kept (so the page and `velk-label` find the element at once) and
  // only watched, because the inner checkbox carries the same id.
  static override get observedAttributes(): string[] {
    return [...super.observedAttributes, 'id'];
  }

  override attributeChangedCallback(name: string, old: string | null, value: string | null): void {
    super.attributeChangedCallback(name, old, value);
    if (name === 'id') this.requestUpdate();
  }

  /** The switch's share of a `velk-label` click: toggle, then deliver a click to the element. */
  toggleByLabel(): void {
    if (this.disabled || this.readonly) return;
    this.value = !this.value;
    this.click();
  }

  override focus(options?: FocusOptions): void {
    this.checkbox?.focus(options);
  }

  protected override willUpdate(changed: PropertyValues<this>): void {
    if (!this.isSynchronising) this.#announcedValue = this.value;
    super.willUpdate(changed);
  }

  protected override updated(changed: PropertyValues): void {
    super.updated(changed);
    // A drag moves knob and track through the style object; content security policy rules
    // out style attributes.
    if (this.#press) this.switchElement?.style.setProperty('--_shift', `${this.#dragShift(this.#press.delta)}px`);
    else this.switchElement?.style.removeProperty('--_shift');
  }

  // The knob size w; the switch box is as high as the knob at rest, whatever its state.
  #knobSize(): number {
    const measured = this.switchElement?.getBoundingClientRect().height ?? 0;
    return measured > 0 ? measured : this.compact ? 18 : 24;
  }

  #dragShift(delta: number): number {
    const w = this.#knobSize();
    return this.value ? Math.min(0, Math.max(-w, delta)) : Math.min(w, Math.max(0, delta)) - w;
  }

  #onPointerDown = (event: PointerEvent): void => {
    if (this.disabled || this.readonly) return;
    this.#press = { pointerId: event.pointerId, startX: event.clientX, delta: 0 };
    this.#gesture = undefined;
    try {
      this.knob?.setPointerCapture(event.pointerId);
    } catch {
      // Synthetic pointers cannot be captured; the press still works without capture.
    }
    this.requestUpdate();
  };

  #onPointerMove = (event: PointerEvent): void => {
    if (!this.#press || event.pointerId !== this.#press.pointerId) return;
    this.#press.delta = event.clientX - this.#press.startX;
    this.requestUpdate();
  };

  #onPointerUp = (event: PointerEvent): void => {
    const press = this.#press;
    if (!press || event.pointerId !== press.pointerId) return;
    this.#press = undefined;
    try {
      this.knob?.releasePointerCapture(event.pointerId);
    } catch {
      // Nothing was captured.
    }
    this.#gesture = { dragged: Math.abs(press.delta) >= DRAG_THRESHOLD, delta: press.delta };
    this.checkbox?.focus();
    this.requestUpdate();
  };

  // One handler for the whole click area, so that a click is acted on once whatever part
  // of the switch it lands on.
  #onAreaClick = (event: MouseEvent): void => {
    if (this.disabled || this.readonly) return;
    const path = event.composedPath();
    // The checkbox's own click (Space) has toggled it natively; its change event sets the value.
    if (this.checkbox && path.includes(this.checkbox)) return;
    event.preventDefault();
    let next: boolean;
    const gesture = this.#gesture;
    this.#gesture = undefined;
    if (gesture !== undefined) {
      // The click that ends a press on the knob, wherever the pointer was released.
      next = gesture.dragged ? gesture.delta > 0 : !this.value;
    } else if (this.knob && path.includes(this.knob)) {
      next = !this.value;
    } else if (path.some((node) => node instanceof Element && node.classList.contains('on-side'))) {
      next = false;
    } else if (path.some((node) => node instanceof Element && node.classList.contains('off-side'))) {
      next = true;
    } else {
      next = !this.value;
    }
    if (next === this.value) {
      // The page counts clicks as toggles; a drag that ends where it began is none.
      event.stopPropagation();
      this.requestUpdate();
    } else {
      this.value = next;
    }
    this.checkbox?.focus();
  };

  #onChange = (event: Event): void => {
    this.value = (event.target as HTMLInputElement).checked;
  };

  #renderReadonly() {
    const mark = this.value
      ? this.hideCheck
        ? nothing
        : html`<velk-icon icon="CheckOutlined" size="small"></velk-icon>`
      : this.hideDash
        ? nothing
        : html`<velk-icon icon="CloseOutlined" size="small"></velk-icon>`;
    return html`<span
      class="readonly"
      part="readonly"
      role="checkbox"
      aria-checked=${this.value ? 'true' : 'false'}
      aria-readonly="true"
      aria-label=${ifDefined(this.label)}
      data-testid=${ifDefined(this.testid)}
      >${mark}</span
    >`;
  }

  protected override render() {
    if (this.readonly) return this.#renderReadonly();
    const classes = ['switch', this.value ? 'on' : 'off', this.#press ? 'pressed' : ''].join(' ');
    return html`<div class="area" part="area" @click=${this.#onAreaClick}>
      <input
        type="checkbox"
        role="switch"
        id=${ifDefined(this.id || undefined)}
        .checked=${live(this.#announcedValue)}
        ?disabled=${this.disabled}
        ?required=${this.required}
        ?inert=${this.inert}
        aria-label=${ifDefined(this.label)}
        aria-invalid=${ifDefined(this.invalid ? 'true' : undefined)}
        data-testid=${ifDefined(this.testid)}
        @change=${this.#onChange}
      />
      <div class=${classes} part="switch">
        <div class="track">
          <div class="strip">
            <div class="on-side">
              <velk-icon icon="CheckOutlined" size="extra-small"></velk-icon>
            </div>
            <div class="middle"></div>
            <div class="off-side"></div>
          </div>
        </div>
        <div
          class="knob"
          part="knob"
          @pointerdown=${this.#onPointerDown}
          @pointermove=${this.#onPointerMove}
          @pointerup=${this.#onPointerUp}
          @pointercancel=${this.#onPointerUp}
        >
          ${this.isSynchronising ? html`<span class="sync"></span>` : nothing}
        </div>
      </div>
    </div>`;
  }
}
