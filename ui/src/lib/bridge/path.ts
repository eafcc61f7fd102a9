// Folders the native side knows, and path joining in the platform's form.

import { invoke } from './core';

export type BaseDirectory =
  | 'AppConfig'
  | 'AppData'
  | 'AppLog'
  | 'AppCache'
  | 'Resource'
  | 'Download'
  | 'Temp';

// The absolute path of `path` inside one of the known folders (the folder itself
// without `path`).
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', path === undefined ? { directory } : { directory, path });
}

export function resolveResource(path: string): Promise<string> {
  return resolveDirectory('Resource', path);
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}
