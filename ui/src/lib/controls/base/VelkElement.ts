import { LitElement, css, type CSSResultGroup } from 'lit';
import { property } from 'lit/decorators.js';

export const VERSION = '1.2.20';

// Shared by every control's shadow root: border-box sizing and the library font.
export const baseStyles = css`
  :host,
  * {
    box-sizing: border-box;
    font-family: var(--font-family);
  }
`;

// Scroll bars of the scrolling controls on wide screens. Engines without the WebKit
// pseudo-elements fall back to the thin standard width.
export const scrollbarStyles = css`
  @media (min-width: 992px) {
    :host::-webkit-scrollbar,
    *::-webkit-scrollbar {
      width: 11px;
      height: 11px;
      background: transparent;
    }
    :host::-webkit-scrollbar-thumb,
    *::-webkit-scrollbar-thumb {
      min-height: 20px;
      min-width: 20px;
      border: 3px solid transparent;
      border-left-width: 2px;
      border-radius: 11px;
      background-clip: padding-box;
      background-color: var(--color-black-400);
    }
    :host::-webkit-scrollbar-thumb:hover,
    *::-webkit-scrollbar-thumb:hover {
      background-color: var(--color-black-500);
    }
    :host::-webkit-scrollbar-button,
    *::-webkit-scrollbar-button {
      display: none;
    }
    @supports not selector(::-webkit-scrollbar) {
      :host,
      * {
        scrollbar-width: thin;
        scrollbar-color: var(--color-black-400) transparent;
      }
    }
  }
`;

/**
 * Common base of every control: the library version used by the registry check, the
 * reflected `inert` flag, and events that bubble out of shadow roots.
 */
export class VelkElement extends LitElement {
  static version = VERSION;
  static override styles: CSSResultGroup = baseStyles;

  /** Handed to the inner native element by the controls that have one. */
  @property({ type: Boolean, reflect: true }) override inert = false;

  /** Dispatches a custom event that bubbles and crosses shadow boundaries. */
  protected emit<T>(name: string, detail?: T): boolean {
    return this.dispatchEvent(
      new CustomEvent<T | undefined>(name, { detail, bubbles: true, composed: true, cancelable: true })
    );
  }
}

type VelkConstructor = CustomElementConstructor & { version?: string };

/**
 * Defines `tag` once per page. A second definition by another class (another copy or
 * version of the library) is dropped with two warnings instead of throwing, so a page
 * that loads the library twice keeps working with the first copy.
 */
export function define(tag: string, ctor: VelkConstructor): void {
  const existing = customElements.get(tag) as VelkConstructor | undefined;
  if (existing === undefined) {
    customElements.define(tag, ctor);
    return;
  }
  if (existing === ctor) return;
  console.warn('Multiple versions of CustomElement loaded');
  console.warn(`[${tag}] registry: ${existing.version ?? 'unknown'}, new: ${ctor.version ?? 'unknown'}`);
}
