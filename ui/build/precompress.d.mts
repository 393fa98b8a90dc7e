// The build's compressed copies, for the unit tests that serve and cache a built directory.
import type { Plugin } from 'vite';

export const COMPRESSIBLE: Set<string>;
export const ENCODINGS: Array<{ suffix: string; encoding: string }>;
export function originalOfCopy(path: string): string | null;
export function writeCompressedCopies(dir: string): Promise<string[]>;
export function precompressed(outDir: string): Plugin;
