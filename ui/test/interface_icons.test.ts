/// <reference types="node" />
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Arrows, technical and geometric symbols, dingbats and emoji: characters whose look depends on
// the machine's fonts, and which show as empty boxes where none has them.
const SYMBOLS = /[\u2190-\u2bff\u{1f000}-\u{1faff}]/u;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : e.name.endsWith('.tsx') ? [join(dir, e.name)] : []);
}

describe('interface icons', () => {
  it('come from the app\'s own SVG icons, never from symbol characters in the markup', () => {
    const found: string[] = [];
    for (const file of sources(join(import.meta.dirname, '../src'))) {
      const code = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '');
      code.split('\n').forEach((line, i) => {
        if (SYMBOLS.test(line)) found.push(`${file.split('/src/')[1]}:${i + 1}: ${line.trim()}`);
      });
    }
    expect(found).toEqual([]);
  });
});
