// Records for the program's log file, written through the log plugin. Logging never
// fails for its caller: without the bridge, or when the plugin refuses a record, the
// record goes to the developer console instead.

import { invoke, isDesktopShell } from './core';
import { listen } from './event';
import type { UnlistenFn } from './core';

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5
}

const CONSOLE_METHOD: Record<LogLevel, 'trace' | 'debug' | 'info' | 'warn' | 'error'> = {
  [LogLevel.Trace]: 'trace',
  [LogLevel.Debug]: 'debug',
  [LogLevel.Info]: 'info',
  [LogLevel.Warn]: 'warn',
  [LogLevel.Error]: 'error'
};

// The caller of the exported log function, read from the stack: the third frame below
// this helper (helper, writeRecord, error/warn/...).
function callerLocation(): string | undefined {
  const frames = new Error().stack?.split('\n').map((line) => line.trim()) ?? [];
  const frame = frames.filter((line) => line.startsWith('at ') || line.includes('@'))[3];
  return frame?.replace(/^at\s+/, '');
}

async function writeRecord(level: LogLevel, message: string, location?: string): Promise<void> {
  const where = location ?? callerLocation();
  if (!isDesktopShell()) {
    console[CONSOLE_METHOD[level]](message);
    return;
  }
  try {
    await invoke('plugin:log|log', { level, message, location: where });
  } catch (error) {
    console[CONSOLE_METHOD[level]](message, '(log plugin refused the record:', error, ')');
  }
}

export const trace = (message: string, location?: string) => writeRecord(LogLevel.Trace, message, location);
export const debug = (message: string, location?: string) => writeRecord(LogLevel.Debug, message, location);
export const info = (message: string, location?: string) => writeRecord(LogLevel.Info, message, location);
export const warn = (message: string, location?: string) => writeRecord(LogLevel.Warn, message, location);
export const error = (message: string, location?: string) => writeRecord(LogLevel.Error, message, location);

// Terminal colour and cursor sequences that the native log may carry.
// eslint-disable-next-line no-control-regex
const ANSI_ESCAPE = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_ESCAPE, '');
}

// Prints the native log's "log://log" records in the developer console, each with the
// console method of its level.
export function attachConsole(): Promise<UnlistenFn> {
  return listen<{ level: LogLevel; message: string }>('log://log', (event) => {
    const method = CONSOLE_METHOD[event.payload.level] ?? 'log';
    console[method](stripAnsi(event.payload.message));
  });
}
