import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import fontverter from 'fontverter';
import * as hb from 'harfbuzzjs';
import { describe, expect, it } from 'vitest';
import { SYMBOLS, publishedSymbolsFont, subsetSymbolsFont } from './icon-fonts.mjs';

const sources = join(dirname(fileURLToPath(import.meta.url)), '../src');

function files(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

// What each element of the symbols class shows, with the file it is in.
function symbolElements(): { file: string; text: string }[] {
  const found: { file: string; text: string }[] = [];
  for (const file of files(sources).filter((path) => /\.(svelte|ts)$/.test(path) && !path.endsWith('.test.ts'))) {
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/<(\w+)[^>]*class="[^"]*\bmaterial-symbols-outlined\b[^"]*"[^>]*>([^<]*)<\/\1>/g))
      found.push({ file: relative(sources, file), text: match[2].trim() });
  }
  return found;
}

// The glyphs that shaping `text` with `font` (TrueType or OpenType data) gives: the outline
// and the advance of each.
function shape(font: Uint8Array, text: string): { path: string; advance: number }[] {
  const face = new hb.Face(new hb.Blob(font));
  const shaper = new hb.Font(face);
  const buffer = new hb.Buffer();
  buffer.addText(text);
  buffer.guessSegmentProperties();
  // Ligatures are on by default, as the icon class asks.
  hb.shape(shaper, buffer);
  const positions = buffer.getGlyphPositions();
  return buffer
    .getGlyphInfos()
    .map((glyph, index) => ({ path: shaper.glyphToPath(glyph.codepoint), advance: positions[index].xAdvance }));
}

describe('the Material Symbols subset', () => {
  it('names every glyph that a page shows with the symbols font', () => {
    const elements = symbolElements();
    expect(elements.length).toBeGreaterThan(0);
    for (const element of elements) {
      // A name the build keeps no glyph for would show as its letters.
      expect(SYMBOLS, `${element.file} shows "${element.text}"`).toContain(element.text);
    }
  });

  it('draws each of those glyphs as the published font does', async () => {
    const published = await fontverter.convert(await publishedSymbolsFont(), 'truetype');
    const subset = await subsetSymbolsFont(await publishedSymbolsFont(), SYMBOLS);
    expect(subset.byteLength).toBeLessThan(200 * 1024);
    const subsetData = await fontverter.convert(subset, 'truetype');
    for (const name of SYMBOLS) {
      const expected = shape(published, name);
      // The ligature makes one glyph of the name, in the published font and in the subset.
      expect(expected, name).toHaveLength(1);
      expect(expected[0].path, name).not.toBe('');
      expect(shape(subsetData, name), name).toEqual(expected);
    }
  });
});
