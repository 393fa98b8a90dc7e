// Serves a built web directory on loopback with the app's security headers, each file from its
// brotli or gzip copy when the build wrote one and the client accepts that coding.
//   node serve-web.mjs DIR [PORT]      (RELAY_ORIGIN: the relay the app may connect to)
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(process.argv[2] ?? 'out/web');
const port = Number(process.argv[3] ?? process.env.PORT ?? 8377);
const relay = process.env.RELAY_ORIGIN ?? '';
if (relay && !/^(https:\/\/[^\s;'"]+|http:\/\/127\.0\.0\.1:\d+)$/.test(relay)) {
  console.error(`RELAY_ORIGIN must be an https:// origin or http://127.0.0.1:PORT, not ${relay}`);
  process.exit(64);
}
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
};
// The app's security headers. Scripts and workers come only from this origin (and trusted types
// hold every script address to that); the page may connect to itself and the relay.
const headers = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self' 'unsafe-inline'; " +
    `img-src 'self' data: blob:; font-src 'self'; connect-src 'self'${relay ? ' ' + relay : ''}; manifest-src 'self'; ` +
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'; " +
    "require-trusted-types-for 'script'; trusted-types default; upgrade-insecure-requests",
  'Permissions-Policy':
    'accelerometer=(), camera=(self), geolocation=(), gyroscope=(), magnetometer=(), microphone=(), payment=(), ' +
    'usb=(), interest-cohort=(), browsing-topics=()',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Referrer-Policy': 'no-referrer',
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-store',
};

// The build's compressed copies beside a file (see ui/build/precompress.mjs), the preferred first.
const copies = [
  { suffix: '.br', encoding: 'br' },
  { suffix: '.gz', encoding: 'gzip' },
];

// How much the client wants each content coding, from its Accept-Encoding: a coding it does not
// name gets the weight of "*", and neither means it does not take that coding at all.
function acceptedWeight(header, encoding) {
  let named = null;
  let any = null;
  for (const part of (header ?? '').split(',')) {
    const [token, ...params] = part.trim().toLowerCase().split(';');
    if (!token) continue;
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    const weight = q === undefined ? 1 : Number(q.slice(2));
    const usable = Number.isFinite(weight) ? weight : 0;
    if (token === encoding) named = usable;
    else if (token === '*') any = usable;
  }
  return named ?? any ?? 0;
}

// A copy older than its file is left from before the file changed (a file rewritten after the
// build): its bytes would not be the file's, so the file itself is served.
async function freshCopies(file, fileStat) {
  const found = [];
  for (const copy of copies) {
    const copyStat = await stat(file + copy.suffix).catch(() => null);
    if (copyStat?.isFile() && copyStat.mtimeMs >= fileStat.mtimeMs) found.push({ ...copy, file: file + copy.suffix });
  }
  return found;
}

function chooseCopy(available, acceptEncoding) {
  let best = null;
  let bestWeight = 0;
  for (const copy of available) {
    const weight = acceptedWeight(acceptEncoding, copy.encoding);
    if (weight > bestWeight) [best, bestWeight] = [copy, weight];
  }
  return best;
}

const server = createServer(async (req, res) => {
  try {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    // Nothing outside the web directory is ever served.
    if (file !== root && !file.startsWith(root + sep)) throw Object.assign(new Error(), { code: 'ENOENT' });
    const fileStat = await stat(file);
    if (!fileStat.isFile()) throw Object.assign(new Error(), { code: 'ENOENT' });
    const available = await freshCopies(file, fileStat);
    const copy = chooseCopy(available, req.headers['accept-encoding']);
    const body = await readFile(copy ? copy.file : file);
    // Hashed assets never change under their name; the page itself is always fetched afresh.
    const caching = path.startsWith('/assets/') ? { 'Cache-Control': 'public, max-age=31536000, immutable' } : {};
    // The type is the file's own whatever the coding: the kernel module must stay application/wasm
    // for streaming compilation.
    res.writeHead(200, {
      ...headers,
      ...caching,
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Content-Length': body.length,
      ...(available.length > 0 ? { Vary: 'Accept-Encoding' } : {}),
      ...(copy ? { 'Content-Encoding': copy.encoding } : {}),
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  } catch {
    res.writeHead(404, { ...headers, 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('Not found');
  }
});
// Port 0 takes a free port; the line printed names the one listened on.
server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
