import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cacheManifest } from '../build/offline_cache.mjs';
import { writeCompressedCopies } from '../build/precompress.mjs';

const repo = resolve(import.meta.dirname, '../..');

// A small build: a module and a script large and repetitive enough to compress, a picture that
// is left alone, a page, and a copy made stale by rewriting its file after the build.
const files: Record<string, Buffer> = {
  'index.html': Buffer.from(`<!doctype html><title>app</title>${'<p>kestrix</p>'.repeat(200)}`),
  'assets/kernel-0a1b.wasm': Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]), Buffer.alloc(40000, 7)]),
  'assets/app-2c3d.js': Buffer.from('export const greeting = "hello";\n'.repeat(400)),
  'icon.png': Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
  'changed.json': Buffer.from(JSON.stringify({ words: Array(300).fill('same') })),
};

let work: string;
let web: string;
let server: ChildProcess;
let port: number;
let written: string[];

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}
function get(path: string, acceptEncoding?: string, method = 'GET'): Promise<Answer> {
  return new Promise((done, fail) => {
    const headers = acceptEncoding === undefined ? {} : { 'Accept-Encoding': acceptEncoding };
    const req = request({ host: '127.0.0.1', port, path, method, headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => done({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', fail);
    req.end();
  });
}
const decoded = (a: Answer) =>
  a.headers['content-encoding'] === 'br' ? brotliDecompressSync(a.body) : a.headers['content-encoding'] === 'gzip' ? gunzipSync(a.body) : a.body;

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'kestrix-serve-'));
  web = join(work, 'web');
  for (const [path, body] of Object.entries(files)) {
    await mkdir(join(web, path, '..'), { recursive: true });
    await writeFile(join(web, path), body);
  }
  // Beside the served directory, and with a copy of its own: never reachable.
  await writeFile(join(work, 'secret.json'), '{"secret":true}');
  await writeFile(join(work, 'secret.json.br'), 'not for anyone');
  written = await writeCompressedCopies(web);
  // Rewritten after its copies were made, as a file patched after the build would be.
  const later = new Date(Date.now() + 5000);
  await writeFile(join(web, 'changed.json'), '{"words":["new"]}');
  await utimes(join(web, 'changed.json'), later, later);

  server = spawn(process.execPath, [join(repo, 'scripts/serve-web.mjs'), web, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise<string>((done) => server.stdout?.once('data', (d: Buffer) => done(d.toString())));
  port = Number(/:(\d+)\//.exec(line)?.[1]);
});

afterAll(async () => {
  server?.kill();
  if (work) await rm(work, { recursive: true, force: true });
});

describe('the build writes compressed copies', () => {
  it('WritesBothCopiesOfCompressibleFilesOnlyAndEachDecodesToTheFile', async () => {
    expect(written).toEqual([
      'assets/app-2c3d.js.br',
      'assets/app-2c3d.js.gz',
      'assets/kernel-0a1b.wasm.br',
      'assets/kernel-0a1b.wasm.gz',
      'changed.json.br',
      'changed.json.gz',
      'index.html.br',
      'index.html.gz',
    ]);
    for (const path of ['assets/kernel-0a1b.wasm', 'assets/app-2c3d.js', 'index.html']) {
      expect(brotliDecompressSync(await readFile(join(web, `${path}.br`))).equals(files[path]), path).toBe(true);
      expect(gunzipSync(await readFile(join(web, `${path}.gz`))).equals(files[path]), path).toBe(true);
    }
  });

  it('KeepsNoCopyThatIsNotSmallerThanItsFile', async () => {
    const tiny = await mkdtemp(join(tmpdir(), 'kestrix-tiny-'));
    try {
      await writeFile(join(tiny, 'a.js'), 'x');
      // Left from an earlier build in which the file was larger.
      await writeFile(join(tiny, 'a.js.br'), 'stale');
      expect(await writeCompressedCopies(tiny)).toEqual([]);
      await expect(readFile(join(tiny, 'a.js.br'))).rejects.toThrow();
    } finally {
      await rm(tiny, { recursive: true, force: true });
    }
  });

  it('ListsNoCopyInTheCacheWorkersFiles', async () => {
    const { files: listed } = await cacheManifest(web);
    expect(Object.keys(listed).sort()).toEqual(Object.keys(files).sort());
  });

  it('BuildsNoCopyIntoTheDesktopShell', async () => {
    const out = join(work, 'embed');
    // The shell refuses a build without its cache worker; an empty one stands in.
    await writeFile(join(web, 'sw.js'), '');
    try {
      execFileSync('cmake', [`-DWEB_DIR=${web}`, `-DOUT_ASM=${out}.S`, `-DOUT_TABLE=${out}.cpp`, '-P', join(repo, 'shell/app/embed_assets.cmake')]);
    } finally {
      await rm(join(web, 'sw.js'));
    }
    const table = await readFile(`${out}.cpp`, 'utf8');
    const embedded = [...table.matchAll(/\{"\/([^"]+)", kx_asset_/g)].map((m) => m[1]);
    expect(embedded.sort()).toEqual([...Object.keys(files), 'sw.js'].sort());
  });
});

describe('the server answers with the copy the client takes', () => {
  const wasm = '/assets/kernel-0a1b.wasm';
  it.each([
    ['gzip, deflate, br', 'br'],
    ['br;q=1.0, gzip;q=0.8', 'br'],
    ['gzip;q=1, br;q=0.5', 'gzip'],
    ['gzip', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['*', 'br'],
    ['*;q=0.5, br;q=0', 'gzip'],
    ['identity', undefined],
    ['', undefined],
    [undefined, undefined],
    ['deflate', undefined],
  ])('AcceptEncoding %j gets %s', async (accept, expected) => {
    const a = await get(wasm, accept);
    expect(a.status).toBe(200);
    expect(a.headers['content-encoding']).toBe(expected);
    expect(a.headers['content-type']).toBe('application/wasm');
    expect(a.headers.vary).toBe('Accept-Encoding');
    expect(Number(a.headers['content-length'])).toBe(a.body.length);
    expect(decoded(a).equals(files['assets/kernel-0a1b.wasm'])).toBe(true);
    // The security headers hold whatever the coding.
    expect(a.headers['content-security-policy']).toContain("default-src 'none'");
    expect(a.headers['cache-control']).toBe('public, max-age=31536000, immutable');
  });

  it('KeepsEachFilesOwnTypeUnderACoding', async () => {
    for (const [path, type] of [
      ['/', 'text/html; charset=utf-8'],
      ['/assets/app-2c3d.js', 'text/javascript; charset=utf-8'],
    ]) {
      const a = await get(path, 'br');
      expect(a.headers['content-encoding'], path).toBe('br');
      expect(a.headers['content-type'], path).toBe(type);
    }
  });

  it('AnswersHeadWithTheCopysHeadersAndNoBody', async () => {
    const a = await get(wasm, 'br, gzip', 'HEAD');
    expect(a.status).toBe(200);
    expect(a.headers['content-encoding']).toBe('br');
    expect(Number(a.headers['content-length'])).toBe((await readFile(join(web, 'assets/kernel-0a1b.wasm.br'))).length);
    expect(a.body.length).toBe(0);
  });

  it('ServesAFileWithoutCopiesAsItIs', async () => {
    const a = await get('/icon.png', 'br, gzip');
    expect(a.headers['content-encoding']).toBeUndefined();
    expect(a.headers.vary).toBeUndefined();
    expect(a.body.equals(files['icon.png'])).toBe(true);
  });

  it('ServesTheFileNotACopyOlderThanIt', async () => {
    const a = await get('/changed.json', 'br, gzip');
    expect(a.headers['content-encoding']).toBeUndefined();
    expect(a.body.toString()).toBe('{"words":["new"]}');
  });

  it.each(['/..%2Fsecret.json', '/assets/..%2F..%2Fsecret.json', '/%2e%2e/secret.json', '/missing.wasm'])(
    'RefusesPathOutsideTheDirectoryOrMissing %s',
    async (path) => {
      for (const accept of ['br', undefined]) {
        const a = await get(path, accept);
        expect(a.status).toBe(404);
        expect(a.headers['content-encoding']).toBeUndefined();
      }
    },
  );
});
