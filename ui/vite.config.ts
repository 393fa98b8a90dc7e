// Builds the interface into out/web with hashed asset names. The kernel module (built by cmake
// into out/kernel-module) is taken in as two assets; the relay origin is a build setting.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';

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
  },
};

const root = resolve(import.meta.dirname, '..');
const relay = process.env.KESTRIX_RELAY ?? 'http://127.0.0.1:8378';
if (!/^(https:\/\/[^\s/;'"]+|http:\/\/127\.0\.0\.1:\d+)$/.test(relay)) {
  throw new Error(`KESTRIX_RELAY must be an https:// origin or http://127.0.0.1:PORT, not ${relay}`);
}

export default defineConfig({
  base: '/',
  plugins: [fontLicences],
  define: { __KESTRIX_RELAY__: JSON.stringify(relay) },
  resolve: { alias: { '@kernel-module': process.env.KESTRIX_KERNEL_MODULE ?? resolve(root, 'out/kernel-module') } },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: process.env.KESTRIX_WEB_OUT ?? resolve(root, 'out/web'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The strength estimator's dictionaries (about 1.2 MB) load only when a code is first typed.
    chunkSizeWarningLimit: 1500,
    sourcemap: false,
    rollupOptions: { input: { app: resolve(import.meta.dirname, 'index.html'), dev: resolve(import.meta.dirname, 'dev.html') } },
  },
  worker: { format: 'iife' },
  test: { include: ['test/**/*.test.ts'], environment: 'node' },
});
