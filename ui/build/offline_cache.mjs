// Writes the cache worker ("sw.js") for a built web directory: every file of the build but the
// worker, the update manifest and the server's compressed copies, each with its SHA-256
// integrity, a version derived from them all, so two builds of the same source give the same
// worker, and the release number, which only ever rises: a signed older release served again is
// refused by the app.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join, relative, resolve, sep } from 'node:path';
import { rolldown } from 'rolldown';
import { originalOfCopy } from './precompress.mjs';

export const NOT_CACHED = new Set(['sw.js', 'update-manifest.json', 'update-manifest.sig']);
const workerEntry = resolve(import.meta.dirname, '../src/offline/cache_worker.ts');

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const path = relative(dir, join(entry.parentPath ?? entry.path, entry.name)).split(sep).join('/');
    // A compressed copy is the same file in another encoding: the browser decodes it before the
    // worker sees the body, so only the file itself is listed and checked.
    if (!NOT_CACHED.has(path) && originalOfCopy(path) === null) out.push(path);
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

// KESTRIX_RELEASE when set, else the number of commits behind the source (the same for every
// build of one commit, higher for every later one), else 0.
export function buildRelease(env = process.env) {
  if (env.KESTRIX_RELEASE !== undefined) {
    if (!/^(0|[1-9][0-9]{0,14})$/.test(env.KESTRIX_RELEASE)) throw new Error('KESTRIX_RELEASE must be a whole number');
    return Number(env.KESTRIX_RELEASE);
  }
  try {
    const count = execFileSync('git', ['rev-list', '--count', 'HEAD'], { cwd: import.meta.dirname, stdio: ['ignore', 'pipe', 'ignore'] });
    return Number(count.toString().trim()) || 0;
  } catch {
    return 0;
  }
}

const RELEASE_LINE = /^const RELEASE = (\d+);$/m;

// The release a written worker carries, or null.
export function releaseOfWorker(source) {
  const match = RELEASE_LINE.exec(source);
  return match ? Number(match[1]) : null;
}

export async function writeCacheWorker(dir, release = buildRelease()) {
  const { version, files } = await cacheManifest(dir);
  const bundle = await rolldown({ input: workerEntry, logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife' });
  const source = `const VERSION = ${JSON.stringify(version)};\nconst RELEASE = ${release};\nconst FILES = ${JSON.stringify(files)};\n${output[0].code}`;
  await writeFile(join(dir, 'sw.js'), source);
  return { version, release, files };
}

// The Vite side: the worker is written once the whole build is on disk.
export function offlineCache(outDir, release) {
  return {
    name: 'kestrix-offline-cache',
    apply: 'build',
    async closeBundle() {
      await writeCacheWorker(outDir, release);
    },
  };
}
