// The readings that a page's first render waits for, the settings and the translation
// table, are asked for by the entry page (src/app.html) as the document starts, before the
// interface's code has arrived and run: the answers are then there by the time the layouts
// need them, and the root layout can render at once. This module hands each reading to its
// one taker; whoever asks later asks the native side afresh.

export type EarlyReadingName = 'config' | 'translations';

export interface EarlyReading<T = unknown> {
  // The call's promise; it rejects with the native side's text.
  reading: Promise<T>;
  // True once the call has been answered; `value` or `error` is then set, and `settledAt`
  // holds the page clock's time of the answer (performance.now()).
  settled: boolean;
  settledAt?: number;
  value?: T;
  error?: unknown;
}

declare global {
  interface Window {
    __VELK_EARLY__?: Partial<Record<EarlyReadingName, EarlyReading>>;
  }
}

const taken = new Set<EarlyReadingName>();

// The entry page's reading `name`, once per page; undefined when there is none (outside
// the shell), it has been taken, or it was answered more than `maxAgeMs` ago.
export function takeEarlyReading<T>(name: EarlyReadingName, maxAgeMs = Infinity): EarlyReading<T> | undefined {
  if (typeof window === 'undefined' || taken.has(name)) return undefined;
  const reading = window.__VELK_EARLY__?.[name];
  if (!reading) return undefined;
  taken.add(name);
  if (reading.settled && performance.now() - (reading.settledAt ?? 0) > maxAgeMs) return undefined;
  return reading as EarlyReading<T>;
}

// For tests, each of which stands for a page of its own.
export function forgetTakenReadings(): void {
  taken.clear();
}
