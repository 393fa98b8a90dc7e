// Writes the cache worker ("sw.js") for a built web directory: every file of the build but the
// worker and the update manifest, each with its SHA-256 integrity, and a version derived from
// them all, so two builds of the same source give the same worker.
import { createHash } from 'node:crypto';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join, relative, resolve, sep } from 'node:path';
import { rolldown } from 'rolldown';

export const NOT_CACHED = new Set(['sw.js', 'update-manifest.json', 'update-manifest.sig']);
const workerEntry = resolve(import.meta.dirname, '../src/offline/cache_worker.ts');

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const path = relative(dir, join(entry.parentPath ?? entry.path, entry.name)).split(sep).join('/');
    if (!NOT_CACHED.has(path)) out.push(path);
  }
  return out.sort();
}

export async function cacheManifest(dir) {
  const files = {};
  const all = createHash('sha256');
  for (const path of await filesUnder(dir)) {
    const integrity = `sha256-${createHash('sha256').update(await readFile(join(dir, path))).digest('base64')}`;
    files[path] = integrity;
    all.update(`${path}\0${integrity}\n`);
  }
  return { version: all.digest('hex').slice(0, 16), files };
}

export async function writeCacheWorker(dir) {
  const { version, files } = await cacheManifest(dir);
  const bundle = await rolldown({ input: workerEntry, logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife' });
  const source = `const VERSION = ${JSON.stringify(version)};\nconst FILES = ${JSON.stringify(files)};\n${output[0].code}`;
  await writeFile(join(dir, 'sw.js'), source);
  return { version, files };
}

// The Vite side: the worker is written once the whole build is on disk.
export function offlineCache(outDir) {
  return {
    name: 'kestrix-offline-cache',
    apply: 'build',
    async closeBundle() {
      await writeCacheWorker(outDir);
    },
  };
}
