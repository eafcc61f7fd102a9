// The Material Symbols variable font is 4 MB, and a page that draws one of its glyphs holds
// it decoded (11 MB) for as long as it lives; the pages draw only the glyphs named in
// SYMBOLS with it. The build serves a subset of the published font in its place: the same
// family and axes, with the glyphs of SYMBOLS and their ligatures (and the few other
// ligatures that the same letters make), a few tens of kilobytes.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import subsetFont from 'subset-font';

// Every ligature name that an element of class `material-symbols-outlined` shows.
export const SYMBOLS = ['tab_close'];

// The face's file as the package's style sheet names it.
const FONT_FILE = 'material-symbols-outlined.woff2';

const require = createRequire(import.meta.url);

/** The published font, as the package ships it. */
export function publishedSymbolsFont() {
  return readFile(join(dirname(require.resolve('material-symbols/package.json')), FONT_FILE));
}

/**
 * The subset of `font` that keeps the glyphs of `symbols`, as WOFF2.
 * @param {Buffer} font
 * @param {readonly string[]} symbols
 */
export function subsetSymbolsFont(font, symbols) {
  return subsetFont(font, symbols.join(' '), { targetFormat: 'woff2' });
}

// `workDir`: a folder of the build's own, where the subset is written before the style
// sheets are read; the package's sheet then finds it under the name it asks for.
/**
 * @param {{ workDir: string }} options
 * @returns {import('vite').Plugin}
 */
export function iconFontSubset({ workDir }) {
  const file = join(workDir, 'icon-fonts', FONT_FILE);
  return {
    name: 'velk-icon-font-subset',
    apply: 'build',
    async config() {
      const subset = await subsetSymbolsFont(await publishedSymbolsFont(), SYMBOLS);
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, subset);
      return { resolve: { alias: [{ find: `./${FONT_FILE}`, replacement: file }] } };
    }
  };
}
