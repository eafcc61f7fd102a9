// The `velk-` controls and their token sheet. Importing the library registers every
// custom element, so it is loaded with the root layout, before the first page renders.

import '$lib/controls/tokens/velk-components.css';
import * as library from '$lib/controls';

export function componentLibraryExportCount(): number {
  return Object.keys(library).length;
}
