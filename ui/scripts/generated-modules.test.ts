import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BUILD_SETTINGS } from '$generated/settings';
import { cmakeDefaults, renderTemplate } from './generated-modules.mjs';

describe('generated modules outside a build tree', () => {
  it('reads the cache defaults and the project version of the native build', () => {
    const values = cmakeDefaults();
    expect(values.PROJECT_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
    expect(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../CMakeLists.txt'), 'utf8')).toContain(
      `VERSION ${values.PROJECT_VERSION}`
    );
    expect(values.VELK_DEEP_LINK_SCHEME).toBe('velk-qv-desktop');
  });

  it('renders the settings module with those values', () => {
    const values = cmakeDefaults();
    expect(BUILD_SETTINGS.version).toBe(values.PROJECT_VERSION);
    expect(BUILD_SETTINGS.identifier).toBe(values.VELK_IDENTIFIER);
    expect(BUILD_SETTINGS.websiteUrl).toBe(values.VELK_WEBSITE_URL);
  });

  it('refuses a template variable that configure would not know', () => {
    expect(renderTemplate("a: '@KNOWN@'", { KNOWN: 'x' })).toBe("a: 'x'");
    expect(() => renderTemplate("a: '@MISSING@'", {})).toThrow('no value for @MISSING@');
  });
});
