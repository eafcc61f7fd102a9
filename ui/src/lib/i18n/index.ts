// Translations. The table of a locale is read at run time from lang/<locale>.json in the
// program's resource folder; only "nl" has a table, and it is also the fallback.

import { get } from 'svelte/store';
import { _, addMessages, init, register } from 'svelte-i18n';
import { readTextFile, takeEarlyReading, type EarlyReading } from '$lib/bridge';
import { DEFAULT_LOCALE } from '$lib/services/constants';

type Messages = Parameters<typeof addMessages>[1];

function tableOf(text: unknown): Messages {
  const parsed: unknown = JSON.parse(String(text));
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new Error('the file does not hold a table of messages');
  }
  return parsed as Messages;
}

function failed(locale: string, error: unknown): Messages {
  console.error(`Failed to load ${locale} translations:`, error);
  return {};
}

// The table of `locale`, read from its file (or from `text`, a reading of that file under
// way); an empty table when it cannot be read.
export async function loadTranslations(locale: string, text?: Promise<string>): Promise<Messages> {
  try {
    // One round trip: the file is named inside the resource folder rather than resolved first.
    return tableOf(await (text ?? readTextFile(`lang/${locale}.json`, { baseDir: 'Resource' })));
  } catch (error) {
    return failed(locale, error);
  }
}

function answeredTable(locale: string, early: EarlyReading<string>): Messages {
  try {
    if ('error' in early) throw early.error;
    return tableOf(early.value);
  } catch (error) {
    return failed(locale, error);
  }
}

let initialised = false;

// Registers the loader and starts loading the table; once per page context. The entry
// page asked for the table as it started: when the answer is already there, the table goes
// in at once and the first render shows the page rather than the loading state.
export function setupI18n(): void {
  if (initialised) return;
  initialised = true;
  const early = takeEarlyReading<string>('translations');
  if (early?.settled) addMessages(DEFAULT_LOCALE, answeredTable(DEFAULT_LOCALE, early));
  else register(DEFAULT_LOCALE, () => loadTranslations(DEFAULT_LOCALE, early?.reading));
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
