// Desktop releases for the update tests: a throw-away minisign key made with Debian's minisign,
// releases signed with it, and a local update server that offers one manifest and serves the
// release files, keeping a log of what was asked for.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';

const MINISIGN = 'minisign';
export const PLATFORM_KEY = `linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`;

// A key pair without a password (-W), in `dir`. `setting` is what the shell takes as its update
// key: Base64 of the two-line public-key file.
export function makeSigningKey(dir) {
  const pub = join(dir, 'update.pub');
  const sec = join(dir, 'update.sec');
  execFileSync(MINISIGN, ['-G', '-W', '-p', pub, '-s', sec], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { pub, sec, setting: readFileSync(pub).toString('base64') };
}

// Signs `file` with `trustedComment` and answers the signature file's text.
export function signRelease(key, file, trustedComment) {
  const signature = `${file}.minisig`;
  execFileSync(MINISIGN, ['-S', '-s', key.sec, '-m', file, '-x', signature, '-t', trustedComment], { stdio: ['ignore', 'ignore', 'pipe'] });
  return readFileSync(signature, 'utf8');
}

// A stand-in for the new program: it writes the arguments it was started with to `marker`, one
// a line, and stays running as the program would.
export async function writeStandInRelease(file, marker, extra = '') {
  await writeFile(file, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n${extra}sleep 60\n`, { mode: 0o755 });
}

export function releaseManifest({ version, url, signatureText }) {
  return { version, platforms: { [PLATFORM_KEY]: { url, signature: Buffer.from(signatureText).toString('base64') } } };
}

// A local update server. `offer(manifest, files)` sets what it answers: `manifest` (an object) at
// /desktop/latest.json and `files` (path to bytes) for download; anything else is a 404.
export async function startReleaseServer() {
  const requests = [];
  let offered = { manifest: null, files: {} };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    requests.push({ path, at: Date.now() });
    const file = Object.hasOwn(offered.files, path) ? offered.files[path] : null;
    if (req.method === 'GET' && path === '/desktop/latest.json' && offered.manifest) {
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(offered.manifest));
    } else if (req.method === 'GET' && file) {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': file.length }).end(file);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    endpoint: `${origin}/desktop/latest.json`,
    offer(manifest, files = {}) {
      offered = { manifest, files };
      requests.length = 0;
    },
    asked: (path) => requests.filter((r) => r.path === path),
    stop: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
