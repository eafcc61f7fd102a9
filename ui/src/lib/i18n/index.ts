// Translations. The table of a locale is read at run time from lang/<locale>.json in the
// program's resource folder; only "nl" has a table, and it is also the fallback.

import { get } from 'svelte/store';
import { _, init, register } from 'svelte-i18n';
import { readTextFile } from '$lib/bridge';
import { DEFAULT_LOCALE } from '$lib/services/constants';

type Messages = Record<string, unknown>;

export async function loadTranslations(locale: string): Promise<Messages> {
  try {
    // One round trip: the file is named inside the resource folder rather than resolved first.
    const parsed: unknown = JSON.parse(await readTextFile(`lang/${locale}.json`, { baseDir: 'Resource' }));
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
      throw new Error('the file does not hold a table of messages');
    }
    return parsed as Messages;
  } catch (error) {
    console.error(`Failed to load ${locale} translations:`, error);
    return {};
  }
}

let initialised = false;

// Registers the loader and starts loading the table; once per page context.
export function setupI18n(): void {
  if (initialised) return;
  initialised = true;
  register(DEFAULT_LOCALE, () => loadTranslations(DEFAULT_LOCALE));
  void init({ fallbackLocale: DEFAULT_LOCALE, initialLocale: DEFAULT_LOCALE });
}

// The message for `key` outside components; the key itself while no table is there.
export function translate(key: string): string {
  try {
    return get(_)(key);
  } catch {
    return key;
  }
}
