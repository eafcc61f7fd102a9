// Reading files that the access list admits (the resource and configuration folders).

import { invoke } from './core';
import type { BaseDirectory } from './path';

export interface ReadOptions {
  // Reads `path` relative to this folder, in the same call.
  baseDir?: BaseDirectory;
}

export function readTextFile(path: string, options: ReadOptions = {}): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', options.baseDir ? { path, baseDir: options.baseDir } : { path });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path });
}
