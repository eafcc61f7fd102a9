import { css, html, nothing } from 'lit';
import { property, state } from 'lit/decorators.js';
import { VelkElement, baseStyles, scrollbarStyles } from './base/VelkElement.js';
import { VelkMenuItem } from './VelkMenuItem.js';

/**
 * A list of `velk-menu-item` children driven by the keyboard. The menu keeps the DOM focus
 * itself and marks one item as `focused`.
 */
export class VelkMenu extends VelkElement {
  static override styles = [
    baseStyles,
    scrollbarStyles,
    css`
      :host {
        display: flex;
        flex-direction: column;
        width: var(--menu-width, 260px);
        overflow: auto;
        background-color: var(--color-background);
        border: var(--menu-border-width, 1px) solid var(--color-text-on-background-300);
        border-radius: var(--input-border-radius);
        outline: none;
      }
      .live {
        position: absolute;
        width: 1px;
        height: 1px;
        overflow: hidden;
        clip-path: inset(50%);
      }
    `
  ];

  /** Reads the focused item through a polite live region. */
  @property({ type: Boolean, attribute: 'announce-items' }) announceItems = false;

  @state() private announcement = '';

  #hoveredItem: VelkMenuItem | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    if (!this.hasAttribute('tabindex')) this.setAttribute('tabindex', '0');
    if (!this.hasAttribute('role')) this.setAttribute('role', 'menu');
    if (!this.id) this.id = 'menu';
    this.addEventListener('keydown', this.#onKeyDown);
    this.addEventListener('focus', this.#onFocus);
    this.addEventListener('blur', this.#onBlur);
    this.addEventListener('mouseover', this.#onMouseOver);
    this.addEventListener('mouseleave', this.#onMouseLeave);
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.removeEventListener('keydown', this.#onKeyDown);
    this.removeEventListener('focus', this.#onFocus);
    this.removeEventListener('blur', this.#onBlur);
    this.removeEventListener('mouseover', this.#onMouseOver);
    this.removeEventListener('mouseleave', this.#onMouseLeave);
  }

  /** The items: direct `velk-menu-item` children in document order, read afresh each time. */
  get items(): VelkMenuItem[] {
    return Array.from(this.children).filter((child): child is VelkMenuItem => child instanceof VelkMenuItem);
  }

  get focusedItem(): VelkMenuItem | undefined {
    return this.items.find((item) => item.focused);
  }

  #focusItem(item: VelkMenuItem | undefined): void {
    if (item === undefined) return;
    for (const other of this.items) other.focused = other === item;
    item.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    if (this.announceItems) this.announcement = item.text;
  }

  #onKeyDown = (event: KeyboardEvent): void => {
    const { key } = event;
    if (key === 'Tab') return;
    if (key === 'Escape') {
      this.blur();
      return;
    }
    event.stopPropagation();
    if (key !== 'Enter') event.preventDefault();

    const items = this.items;
    const focused = this.focusedItem;
    const index = focused ? items.indexOf(focused) : -1;
    switch (key) {
      case 'ArrowDown':
        this.#focusItem(index < 0 ? items[0] : items[index + 1]);
        return;
      case 'ArrowUp':
        if (index > 0) this.#focusItem(items[index - 1]);
        return;
      case 'Enter':
        focused?.click();
        return;
      case 'ArrowLeft':
      case 'ArrowRight':
        // These open and close sub-menus, which this menu has none of.
        return;
    }
    // Typing a character jumps to the items whose text starts with it. Named keys such as
    // "Shift" are no characters and select nothing.
    if (focused === undefined || [...key].length !== 1) return;
    const needle = key.toLowerCase();
    const matches = items.filter((item) => item.text.toLowerCase().startsWith(needle));
    if (matches.length === 1) {
      this.#focusItem(matches[0]);
      matches[0].click();
    } else if (matches.length > 1) {
      const next = matches.find((item) => items.indexOf(item) > index) ?? matches[0];
      this.#focusItem(next);
    }
  };

  #onFocus = (): void => {
    if (this.#hoveredItem === null) this.#focusItem(this.items[0]);
  };

  #onBlur = (): void => {
    const focused = this.focusedItem;
    if (focused === undefined) return;
    this.emit('close-submenu-requested');
    this.emit('close-dropdown-requested');
    focused.focused = false;
  };

  #onMouseOver = (event: MouseEvent): void => {
    const item = (event.target as Element | null)?.closest?.('velk-menu-item');
    this.#hoveredItem = item instanceof VelkMenuItem && item.parentElement === this ? item : null;
  };

  #onMouseLeave = (): void => {
    this.#hoveredItem = null;
  };

  protected override render() {
    return html`<slot></slot>${this.announceItems
        ? html`<div class="live" aria-live="polite">${this.announcement}</div>`
        : nothing}`;
  }
}
