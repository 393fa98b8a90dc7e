// Writes a brotli and a gzip copy beside each compressible file of a built web directory
// ("x.wasm.br", "x.wasm.gz"), so the server answers a browser that accepts either with the
// smaller bytes without compressing on every request (scripts/serve-web.mjs). A copy that would
// not be smaller than its file is not kept: that file is served as it is.
import { readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { extname, join, relative, sep } from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

const brotli = promisify(zlib.brotliCompress);
const gzip = promisify(zlib.gzip);

// Fonts and pictures are compressed formats already; a second pass only costs the server a stat.
export const COMPRESSIBLE = new Set(['.wasm', '.js', '.mjs', '.css', '.html', '.json', '.svg', '.webmanifest']);

// Each copy's suffix with the Content-Encoding it is served under, the preferred one first.
export const ENCODINGS = [
  { suffix: '.br', encoding: 'br' },
  { suffix: '.gz', encoding: 'gzip' },
];

// The file a path is the compressed copy of, or null when it is a file of the build itself.
export function originalOfCopy(path) {
  const copy = ENCODINGS.find(({ suffix }) => path.endsWith(suffix));
  if (!copy) return null;
  const original = path.slice(0, -copy.suffix.length);
  return COMPRESSIBLE.has(extname(original)) ? original : null;
}

// The build is written once and served many times, so both copies take the slowest, smallest
// setting: brotli's highest quality with its largest regular window (the kernel module is several
// megabytes, past the default window), gzip at level 9.
function compressors(body, text) {
  return {
    br: () =>
      brotli(body, {
        params: {
          [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
          [zlib.constants.BROTLI_PARAM_LGWIN]: zlib.constants.BROTLI_MAX_WINDOW_BITS,
          [zlib.constants.BROTLI_PARAM_MODE]: text ? zlib.constants.BROTLI_MODE_TEXT : zlib.constants.BROTLI_MODE_GENERIC,
          [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length,
        },
      }),
    gzip: () => gzip(body, { level: zlib.constants.Z_BEST_COMPRESSION }),
  };
}

// Writes the copies of every compressible file under dir; answers the paths written, relative
// to dir. Copies left from an earlier run are replaced or, where no longer smaller, removed.
export async function writeCompressedCopies(dir) {
  const files = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const path = relative(dir, join(entry.parentPath ?? entry.path, entry.name)).split(sep).join('/');
    if (COMPRESSIBLE.has(extname(path))) files.push(path);
  }
  const written = [];
  await Promise.all(
    files.map(async (path) => {
      const body = await readFile(join(dir, path));
      const make = compressors(body, extname(path) !== '.wasm');
      for (const { suffix, encoding } of ENCODINGS) {
        const copy = await make[encoding]();
        if (copy.length < body.length) {
          await writeFile(join(dir, path + suffix), copy);
          written.push(path + suffix);
        } else {
          await rm(join(dir, path + suffix), { force: true });
        }
      }
    }),
  );
  return written.sort();
}

// The Vite side: runs after every other plugin's closing step, so the cache worker written by
// the offline cache plugin gets its copies too.
export function precompressed(outDir) {
  return {
    name: 'kestrix-precompressed',
    apply: 'build',
    closeBundle: {
      order: 'post',
      sequential: true,
      async handler() {
        await writeCompressedCopies(outDir);
      },
    },
  };
}
