// Signs a built web directory for the web update: "update-manifest.json" names the release the
// worker carries and lists every file the new version's cache worker keeps, and the worker
// itself, with the SHA-256 of each; the Ed25519 signature of its exact bytes goes to
// "update-manifest.sig".
//   node build/sign_update.mjs DIR PRIVATE_KEY_PEM
import { createHash, createPrivateKey, sign } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { cacheManifest, releaseOfWorker } from './offline_cache.mjs';

export async function signUpdate(dir, privateKey) {
  const { version, files } = await cacheManifest(dir);
  const release = releaseOfWorker(await readFile(join(dir, 'sw.js'), 'utf8'));
  if (release === null) throw new Error('sw.js carries no release number');
  const list = [];
  for (const path of [...Object.keys(files), 'sw.js']) {
    list.push({ path, sha256: createHash('sha256').update(await readFile(join(dir, path))).digest('hex') });
  }
  const manifest = Buffer.from(JSON.stringify({ version, release, files: list }));
  await writeFile(join(dir, 'update-manifest.json'), manifest);
  await writeFile(join(dir, 'update-manifest.sig'), sign(null, manifest, privateKey));
}

if (process.argv[1] === import.meta.filename) {
  const [dir, keyFile] = process.argv.slice(2);
  if (!dir || !keyFile) {
    console.error('usage: node build/sign_update.mjs DIR PRIVATE_KEY_PEM');
    process.exit(64);
  }
  await signUpdate(dir, createPrivateKey(await readFile(keyFile)));
}
