// The control library: importing this module once registers every element.
import { define, VERSION, VelkElement } from './base/VelkElement.js';
import { VelkFormControl } from './base/VelkFormControl.js';
import { VelkButton } from './VelkButton.js';
import { VelkButtonGroup } from './VelkButtonGroup.js';
import { VelkDialog } from './VelkDialog.js';
import { VelkHeading } from './VelkHeading.js';
import { VelkIcon } from './VelkIcon.js';
import { VelkLabel } from './VelkLabel.js';
import { VelkLoadingSpinner } from './VelkLoadingSpinner.js';
import { VelkMenu } from './VelkMenu.js';
import { VelkMenuItem } from './VelkMenuItem.js';
import { VelkPre } from './VelkPre.js';
import { VelkProgressBar } from './VelkProgressBar.js';
import { VelkSearchInput } from './VelkSearchInput.js';
import { VelkSwitch } from './VelkSwitch.js';
import { icons } from './icons.js';

export const elements: ReadonlyArray<readonly [string, CustomElementConstructor]> = [
  ['velk-button', VelkButton],
  ['velk-button-group', VelkButtonGroup],
  ['velk-dialog', VelkDialog],
  ['velk-heading', VelkHeading],
  ['velk-icon', VelkIcon],
  ['velk-label', VelkLabel],
  ['velk-loading-spinner', VelkLoadingSpinner],
  ['velk-menu', VelkMenu],
  ['velk-menu-item', VelkMenuItem],
  ['velk-pre', VelkPre],
  ['velk-progress-bar', VelkProgressBar],
  ['velk-search-input', VelkSearchInput],
  ['velk-switch', VelkSwitch]
];

for (const [tag, ctor] of elements) define(tag, ctor);

export {
  VERSION,
  define,
  icons,
  VelkElement,
  VelkFormControl,
  VelkButton,
  VelkButtonGroup,
  VelkDialog,
  VelkHeading,
  VelkIcon,
  VelkLabel,
  VelkLoadingSpinner,
  VelkMenu,
  VelkMenuItem,
  VelkPre,
  VelkProgressBar,
  VelkSearchInput,
  VelkSwitch
};

declare global {
  interface HTMLElementTagNameMap {
    'velk-button': VelkButton;
    'velk-button-group': VelkButtonGroup;
    'velk-dialog': VelkDialog;
    'velk-heading': VelkHeading;
    'velk-icon': VelkIcon;
    'velk-label': VelkLabel;
    'velk-loading-spinner': VelkLoadingSpinner;
    'velk-menu': VelkMenu;
    'velk-menu-item': VelkMenuItem;
    'velk-pre': VelkPre;
    'velk-progress-bar': VelkProgressBar;
    'velk-search-input': VelkSearchInput;
    'velk-switch': VelkSwitch;
  }
}
