// Draws the app's icons from the brand mark (ui/src/brand/mark.tsx) in the theme's colours
// (ui/src/styles.css) into ui/public: the SVG icons, the PNGs the install needs and favicon.ico.
// Plain node, nothing to install: the mark is round-capped strokes, which a distance test draws
// exactly, so the PNGs are the SVGs' own pixels. The same sources give the same pixels; the unit
// tests hold the committed files to a fresh drawing. Usage: node scripts/app_icons.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = resolve(import.meta.dirname, '..');
export const PUBLIC_DIR = join(root, 'ui/public');
const VIEW = 64; // the mark's viewBox side

// How each icon sets the mark: on a rounded tile, or on a full square the platform masks itself.
// `scale` is the share of the side the mark's 64-unit box takes. The maskable icon keeps the mark
// inside the central circle of 40 % radius that every mask leaves visible.
export const LAYOUTS = {
  favicon: { tile: 'rounded', corner: 0.2, scale: 0.95 },
  any: { tile: 'rounded', corner: 0.22, scale: 0.75 },
  maskable: { tile: 'square', corner: 0, scale: 0.7 },
  apple: { tile: 'square', corner: 0, scale: 0.75 },
};

export const PNG_ICONS = [
  { file: 'icon.png', layout: 'any', size: 512 },
  { file: 'icon-192.png', layout: 'any', size: 192 },
  { file: 'icon-maskable-512.png', layout: 'maskable', size: 512 },
  { file: 'apple-touch-icon.png', layout: 'apple', size: 180 },
];
export const SVG_ICONS = [
  { file: 'favicon.svg', layout: 'favicon' },
  { file: 'icon.svg', layout: 'any' },
];
export const ICO_SIZES = [16, 32, 48];

// The mark's strokes: each path's points (absolute M, L, H and V only) and its width. The drawing
// here knows round ends and round corners only, so any other stroke style is refused.
export function readMark(source) {
  const strokes = [];
  for (const [element] of source.matchAll(/<path\b[^>]*>/g)) {
    const attr = (name) => element.match(new RegExp(`\\s${name}="([^"]*)"`))?.[1];
    const points = [];
    for (const [, command, args] of (attr('d') ?? '').matchAll(/([A-Za-z])([^A-Za-z]*)/g)) {
      if (!'MLHV'.includes(command)) throw new Error(`the mark's path command "${command}" is not drawn here`);
      const n = args.trim().split(/[\s,]+/).filter(Boolean).map(Number);
      if (n.length !== (command === 'H' || command === 'V' ? 1 : 2) || n.some((v) => !Number.isFinite(v))) {
        throw new Error(`the mark's path command "${command}${args}" is not one point`);
      }
      const last = points.at(-1);
      if ((command === 'M' && !last) || (command === 'L' && last)) points.push([n[0], n[1]]);
      else if (command === 'H' && last) points.push([n[0], last[1]]);
      else if (command === 'V' && last) points.push([last[0], n[0]]);
      else throw new Error(`the mark's path command "${command}" is not drawn here`);
    }
    const width = Number(attr('stroke-width'));
    if (points.length < 2 || !(width > 0)) throw new Error('a path of the mark is not a stroke');
    if (attr('stroke-linecap') !== 'round' || (points.length > 2 && attr('stroke-linejoin') !== 'round')) {
      throw new Error('the mark\'s strokes must have round ends and corners');
    }
    strokes.push({ points, width });
  }
  if (strokes.length === 0) throw new Error('no path found in the mark');
  return strokes;
}

// The page's background and the gold accent, from the root rule of the style sheet.
export function readColours(css) {
  const value = (name) => {
    const found = css.match(new RegExp(`--${name}:\\s*(#[0-9a-fA-F]{6})\\s*;`))?.[1];
    if (!found) throw new Error(`--${name} is not a #rrggbb colour in the style sheet`);
    return found.toLowerCase();
  };
  return { background: value('bg'), gold: value('gold') };
}

export function readSources(base = root) {
  return {
    mark: readMark(readFileSync(join(base, 'ui/src/brand/mark.tsx'), 'utf8')),
    colours: readColours(readFileSync(join(base, 'ui/src/styles.css'), 'utf8')),
  };
}

const round = (v) => Number(v.toFixed(4));

export function iconSvg(layoutName, { mark, colours }) {
  const layout = LAYOUTS[layoutName];
  const shift = round((VIEW * (1 - layout.scale)) / 2);
  const corner = layout.corner ? ` rx="${round(VIEW * layout.corner)}"` : '';
  const paths = mark.map(({ points, width }) => {
    const d = points.map(([x, y], i) => `${i ? 'L' : 'M'}${x} ${y}`).join(' ');
    return `<path d="${d}" fill="none" stroke="${colours.gold}" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"/>`;
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${VIEW} ${VIEW}">` +
    `<rect width="${VIEW}" height="${VIEW}"${corner} fill="${colours.background}"/>` +
    `<g transform="translate(${shift} ${shift}) scale(${layout.scale})">${paths.join('')}</g></svg>\n`
  );
}

function segmentDistance(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// How far a point is outside a square of side `size` with corners of radius `r` (negative inside).
function tileDistance(px, py, size, r) {
  const half = size / 2;
  const qx = Math.abs(px - half) - (half - r);
  const qy = Math.abs(py - half) - (half - r);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

const coverage = (distance) => Math.max(0, Math.min(1, 0.5 - distance));
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

// RGBA pixels, drawn at each pixel's centre with a one-pixel soft edge.
export function renderIcon(layoutName, size, { mark, colours }) {
  const layout = LAYOUTS[layoutName];
  const unit = (size * layout.scale) / VIEW;
  const shift = (size * (1 - layout.scale)) / 2;
  const strokes = mark.map(({ points, width }) => ({
    points: points.map(([x, y]) => [shift + x * unit, shift + y * unit]),
    half: (width * unit) / 2,
  }));
  const [br, bg, bb] = rgb(colours.background);
  const [gr, gg, gb] = rgb(colours.gold);
  const pixels = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      const tile = layout.tile === 'square' ? 1 : coverage(tileDistance(px, py, size, size * layout.corner));
      let ink = 0;
      for (const { points, half } of strokes) {
        for (let i = 1; i < points.length; i++) ink = Math.max(ink, coverage(segmentDistance(px, py, points[i - 1], points[i]) - half));
      }
      const alpha = ink + tile * (1 - ink);
      const mix = (g, b) => (alpha ? Math.round((g * ink + b * tile * (1 - ink)) / alpha) : 0);
      pixels.set([mix(gr, br), mix(gg, bg), mix(gb, bb), Math.round(alpha * 255)], (y * size + x) * 4);
    }
  }
  return pixels;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// An 8-bit RGBA PNG, every row unfiltered.
export function encodePng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rows.set(pixels.subarray(y * size * 4, (y + 1) * size * 4), y * (size * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An icon file holding PNG images, which every browser that reads favicon.ico understands.
export function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    const at = 6 + 16 * i;
    head.writeUInt8(size % 256, at);
    head.writeUInt8(size % 256, at + 1);
    head.writeUInt16LE(1, at + 4);
    head.writeUInt16LE(32, at + 6);
    head.writeUInt32LE(png.length, at + 8);
    head.writeUInt32LE(offset, at + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((i) => i.png)]);
}

// Every icon file by name, drawn afresh from the sources.
export function appIcons(sources = readSources()) {
  const files = new Map();
  for (const { file, layout } of SVG_ICONS) files.set(file, Buffer.from(iconSvg(layout, sources)));
  for (const { file, layout, size } of PNG_ICONS) files.set(file, encodePng(size, renderIcon(layout, size, sources)));
  files.set('favicon.ico', encodeIco(ICO_SIZES.map((size) => ({ size, png: encodePng(size, renderIcon('favicon', size, sources)) }))));
  return files;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const files = appIcons();
  for (const [file, bytes] of files) writeFileSync(join(PUBLIC_DIR, file), bytes);
  console.log(`wrote ${[...files.keys()].join(', ')} into ui/public`);
}
