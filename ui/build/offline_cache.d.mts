// The cache worker's build step, for the unit tests that check what it lists.
import type { Plugin } from 'vite';

export const NOT_CACHED: Set<string>;
export function cacheManifest(dir: string): Promise<{ version: string; files: Record<string, string> }>;
export function buildRelease(env?: Record<string, string | undefined>): number;
export function releaseOfWorker(source: string): number | null;
export function writeCacheWorker(
  dir: string,
  release?: number,
): Promise<{ version: string; release: number; files: Record<string, string> }>;
export function offlineCache(outDir: string, release: number): Plugin;
