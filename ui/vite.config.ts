// Builds the interface into out/web with hashed asset names. The kernel module (built by cmake
// into out/kernel-module) is taken in as two assets; the relay origin is a build setting.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { buildRelease, offlineCache } from './build/offline_cache.mjs';
import { precompressed } from './build/precompress.mjs';

// The emoji font's slices, cut from Debian's font by the dependency build.
const emojiFont = process.env.KESTRIX_EMOJI_FONT ?? resolve(import.meta.dirname, '../out/deps/emoji-font');

// The fonts' licence texts travel with the fonts.
const fontLicences: Plugin = {
  name: 'kestrix-font-licences',
  generateBundle() {
    for (const [family, pkg] of [
      ['inter', '@fontsource-variable/inter'],
      ['source-serif-4', '@fontsource/source-serif-4'],
      ['jetbrains-mono', '@fontsource-variable/jetbrains-mono'],
    ]) {
      const source = readFileSync(resolve(import.meta.dirname, 'node_modules', pkg, 'LICENSE'));
      this.emitFile({ type: 'asset', fileName: `fonts/${family}-LICENSE.txt`, source });
    }
    const emoji = readFileSync(resolve(emojiFont, 'LICENSE.txt'));
    this.emitFile({ type: 'asset', fileName: 'fonts/noto-color-emoji-LICENSE.txt', source: emoji });
  },
};

const root = resolve(import.meta.dirname, '..');
const relay = process.env.KESTRIX_RELAY ?? 'http://127.0.0.1:8378';
if (!/^(https:\/\/[^\s/;'"]+|http:\/\/127\.0\.0\.1:\d+)$/.test(relay)) {
  throw new Error(`KESTRIX_RELAY must be an https:// origin or http://127.0.0.1:PORT, not ${relay}`);
}

// The Ed25519 key that signs web updates (64 hexadecimal characters); without one, a new version
// is cached but never switched to.
const updateKey = process.env.KESTRIX_UPDATE_KEY ?? '';
if (updateKey !== '' && !/^[0-9a-f]{64}$/.test(updateKey)) {
  throw new Error('KESTRIX_UPDATE_KEY must be 64 lowercase hexadecimal characters (an Ed25519 public key)');
}
const outDir = process.env.KESTRIX_WEB_OUT ?? resolve(root, 'out/web');
// Built into the page and its cache worker alike: the app refuses to switch to a release at or
// below the one it runs.
const release = buildRelease();
// The development page exists for the browser tests' own build only: a product build never holds
// it, so no user can land on it, online or from the offline cache.
const devPage = process.env.KESTRIX_DEV_PAGE === '1';

export default defineConfig({
  base: '/',
  // The compressed copies come last: the cache worker is one of the files they are made of.
  plugins: [fontLicences, offlineCache(outDir, release), precompressed(outDir)],
  define: { __KESTRIX_RELAY__: JSON.stringify(relay), __KESTRIX_UPDATE_KEY__: JSON.stringify(updateKey), __KESTRIX_RELEASE__: JSON.stringify(release) },
  resolve: { alias: { '@kernel-module': process.env.KESTRIX_KERNEL_MODULE ?? resolve(root, 'out/kernel-module'), '@emoji-font': emojiFont } },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The strength estimator's dictionaries (about 1.2 MB) load only when a code is first typed.
    chunkSizeWarningLimit: 1500,
    sourcemap: false,
    rollupOptions: {
      input: { app: resolve(import.meta.dirname, 'index.html'), ...(devPage ? { dev: resolve(import.meta.dirname, 'dev.html') } : {}) },
      // The emoji slices get a folder of their own: the offline cache fetches them on first use
      // rather than at install (see cache_rules.ts).
      output: {
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.startsWith('noto-color-emoji-')) ? 'fonts/emoji/[name]-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  worker: { format: 'iife' },
  test: { include: ['test/**/*.test.ts'], environment: 'node' },
});
