// Builds the interface into out/web with hashed asset names. The kernel module (built by cmake
// into out/kernel-module) is taken in as two assets; the relay origin is a build setting.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

const root = resolve(import.meta.dirname, '..');
const relay = process.env.KESTRIX_RELAY ?? 'http://127.0.0.1:8378';
if (!/^(https:\/\/[^\s/;'"]+|http:\/\/127\.0\.0\.1:\d+)$/.test(relay)) {
  throw new Error(`KESTRIX_RELAY must be an https:// origin or http://127.0.0.1:PORT, not ${relay}`);
}

export default defineConfig({
  base: '/',
  define: { __KESTRIX_RELAY__: JSON.stringify(relay) },
  resolve: { alias: { '@kernel-module': process.env.KESTRIX_KERNEL_MODULE ?? resolve(root, 'out/kernel-module') } },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: process.env.KESTRIX_WEB_OUT ?? resolve(root, 'out/web'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    rollupOptions: { input: { app: resolve(import.meta.dirname, 'index.html'), dev: resolve(import.meta.dirname, 'dev.html') } },
  },
  worker: { format: 'iife' },
  test: { include: ['test/**/*.test.ts'], environment: 'node' },
});
