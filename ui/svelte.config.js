import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The native build runs the UI build into its own build folder (VELK_UI_OUT), so that
// several build trees can share one source tree.
const out = process.env.VELK_UI_OUT ?? 'build';
const work = process.env.VELK_UI_WORK ?? '.svelte-kit';
// The native build declares its commands' arguments in its tree (tools/command_list); the
// type check reads that declaration from the tree VELK_GENERATED_DIR names, or else from the
// usual build folder beside ui/.
const here = dirname(fileURLToPath(import.meta.url));
const generated = process.env.VELK_GENERATED_DIR ?? join(here, '../build/generated');

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // A single-page application served from the program's embedded asset table:
    // no server rendering, one fallback page, relative asset paths.
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: false }),
    outDir: work,
    alias: { $native: join(generated, 'ui') },
    paths: { relative: true },
    // One script and one style sheet for the whole interface, read from the program itself:
    // a page's first render then waits for no second wave of route chunks, found only once
    // the first wave has run.
    output: { bundleStrategy: 'single' }
  }
};
