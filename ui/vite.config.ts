import { readFileSync } from 'node:fs';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { generatedModules } from './scripts/generated-modules.mjs';
import { iconFontSubset } from './scripts/icon-fonts.mjs';

// The compiler options of tsconfig.json, handed to the TypeScript transform as they stand.
// tsconfig.json extends the router's generated config for the type checker; the build must
// not depend on that file, which exists only after the router has written its types into
// ui/ (the native build has it write them into its own tree instead).
const tsconfigRaw = JSON.stringify({
  compilerOptions: JSON.parse(readFileSync(new URL('./tsconfig.json', import.meta.url), 'utf8')).compilerOptions
});

export default defineConfig({
  // The build's own work folder, as svelte.config.js names it.
  plugins: [generatedModules({ tsconfigRaw }), iconFontSubset({ workDir: process.env.VELK_UI_WORK ?? '.svelte-kit' }), sveltekit()],
  esbuild: { tsconfigRaw },
  // The tests mount components in a simulated document, so they need the browser builds
  // of Svelte and the libraries rather than the server ones.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: { target: 'es2022' },
  test: {
    environment: 'happy-dom',
    // The machine is shared with native builds; a slow module load is not a failure.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    include: ['src/**/*.test.ts', 'scripts/**/*.test.ts'],
    setupFiles: ['src/lib/testing/setup.ts']
  }
});
