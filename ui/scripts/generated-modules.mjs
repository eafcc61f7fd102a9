// Modules that the native build generates for the UI ("$generated/settings"). The build
// writes them into its own tree and names that tree in VELK_GENERATED_DIR; without it (the
// UI's tests or checks run on their own) the template is rendered with the defaults of
// cmake/settings.cmake and the project version, so that nothing generated lives in ui/.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformWithEsbuild } from 'vite';

const PREFIX = '$generated/';
const VIRTUAL = '\0velk-generated:';
const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// Templates of the modules the build generates, by module name.
/** @type {Record<string, string>} */
const TEMPLATES = { settings: 'cmake/ui_settings.ts.in' };

// The defaults that configure would substitute: the cache variables set in
// cmake/settings.cmake and the project version of CMakeLists.txt.
/** @returns {Record<string, string>} */
export function cmakeDefaults(root = repoRoot) {
  /** @type {Record<string, string>} */
  const values = {};
  const settings = readFileSync(join(root, 'cmake/settings.cmake'), 'utf8');
  for (const [, name, value] of settings.matchAll(/^\s*set\((\w+)\s+"([^"]*)"\s+CACHE\b/gm)) values[name] = value;
  const project = readFileSync(join(root, 'CMakeLists.txt'), 'utf8').match(/project\(\s*\w+\s+VERSION\s+([0-9.]+)/);
  if (!project) throw new Error('CMakeLists.txt names no project version');
  values.PROJECT_VERSION = project[1];
  return values;
}

// configure_file's @ONLY substitution; a name it would not know is an error here.
/**
 * @param {string} text
 * @param {Record<string, string>} values
 */
export function renderTemplate(text, values) {
  return text.replace(/@(\w+)@/g, (_match, name) => {
    if (!(name in values)) throw new Error(`no value for @${name}@`);
    return values[name];
  });
}

// `tsconfigRaw`: the compiler options for rendered TypeScript (as Vite's `esbuild` option).
/**
 * @param {{ tsconfigRaw?: string, env?: Record<string, string | undefined> }} [options]
 * @returns {import('vite').Plugin}
 */
export function generatedModules({ tsconfigRaw, env = process.env } = {}) {
  return {
    name: 'velk-generated-modules',
    enforce: 'pre',
    resolveId(id) {
      if (!id.startsWith(PREFIX)) return null;
      const name = id.slice(PREFIX.length);
      if (!(name in TEMPLATES)) throw new Error(`unknown generated module ${id}`);
      const dir = env.VELK_GENERATED_DIR;
      if (!dir) return VIRTUAL + name;
      const file = join(dir, 'ui', `${name}.ts`);
      if (!existsSync(file)) throw new Error(`${id}: ${file} does not exist; configure the native build first`);
      return file;
    },
    async load(id) {
      if (!id.startsWith(VIRTUAL)) return null;
      const name = id.slice(VIRTUAL.length);
      const text = renderTemplate(readFileSync(join(repoRoot, TEMPLATES[name]), 'utf8'), cmakeDefaults());
      const { code } = await transformWithEsbuild(text, `${name}.ts`, { tsconfigRaw });
      return code;
    }
  };
}
