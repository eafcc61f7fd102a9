import { css } from 'lit';
import { property } from 'lit/decorators.js';
import { literal, html as staticHtml } from 'lit/static-html.js';
import { VelkElement, baseStyles } from './base/VelkElement.js';

const HEADING_TAGS = [literal`h1`, literal`h2`, literal`h3`, literal`h4`, literal`h5`, literal`h6`];

/** A heading of the given level that takes its size and weight from its surroundings. */
export class VelkHeading extends VelkElement {
  static override styles = [
    baseStyles,
    css`
      :host {
        display: block;
      }
      h1,
      h2,
      h3,
      h4,
      h5,
      h6 {
        font-size: inherit;
        font-weight: inherit;
        margin: var(--margin, 0 0 10px);
        color: var(--color-foreground, black);
      }
    `
  ];

  /** "1" to "6"; anything else is clamped into that range. */
  @property() level = '1';

  protected override render() {
    const parsed = Number.parseInt(this.level, 10);
    const level = Number.isNaN(parsed) ? 1 : Math.min(6, Math.max(1, parsed));
    const tag = HEADING_TAGS[level - 1];
    return staticHtml`<${tag} part="heading"><slot></slot></${tag}>`;
  }
}
