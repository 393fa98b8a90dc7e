import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { appIcons, ICO_SIZES, readMark } from '../../scripts/app_icons.mjs';
import { pngHeader, pngPixels } from './png_image';

const ui = resolve(import.meta.dirname, '..');
const publicDir = join(ui, 'public');
const publicFile = (name: string) => readFileSync(join(publicDir, name));

interface ManifestIcon {
  src: string;
  sizes: string;
  type: string;
  purpose?: string;
}
const manifest = JSON.parse(publicFile('manifest.webmanifest').toString('utf8')) as Record<string, unknown> & { icons: ManifestIcon[] };
const themeColour = (name: string) => readFileSync(join(ui, 'src/styles.css'), 'utf8').match(new RegExp(`--${name}:\\s*(#[0-9a-f]{6});`))?.[1];
const page = readFileSync(join(ui, 'index.html'), 'utf8');

// The page's <link> elements by their rel, each with its attributes.
const links = (rel: string) =>
  [...page.matchAll(/<link\b[^>]*>/g)]
    .map(([tag]) => Object.fromEntries([...tag.matchAll(/([a-z-]+)="([^"]*)"/g)].map(([, k, v]) => [k, v])))
    .filter((attrs) => attrs.rel === rel);
// A link's address, as a file of the public folder (the app is served from the folder's root).
const linkedFile = (href: string) => {
  expect(href).toMatch(/^\/[a-z0-9.-]+$/);
  return href.slice(1);
};

const pixel = (image: { width: number; rgba: Uint8Array }, x: number, y: number) => [...image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 4)];
const rgba = (hex: string, alpha = 255) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(alpha);

// The entries of an icon file: each image's declared size and its bytes.
function icoEntries(ico: Buffer) {
  expect([ico.readUInt16LE(0), ico.readUInt16LE(2)]).toEqual([0, 1]);
  return Array.from({ length: ico.readUInt16LE(4) }, (_, i) => {
    const at = 6 + 16 * i;
    return { size: ico[at] || 256, image: ico.subarray(ico.readUInt32LE(at + 12), ico.readUInt32LE(at + 12) + ico.readUInt32LE(at + 8)) };
  });
}

describe('the web app manifest', () => {
  it('names the app, opens it where it is served, standalone, in the theme\'s colours', () => {
    expect(manifest).toMatchObject({ name: 'kestrix', short_name: 'kestrix', display: 'standalone' });
    expect(manifest.background_color).toBe(themeColour('bg'));
    expect(manifest.theme_color).toBe(themeColour('bg'));
    // Relative addresses: the app starts at, and owns, the folder it is served from, wherever that is.
    for (const served of ['https://chat.example.test/', 'https://example.test/kestrix/']) {
      const at = (field: string) => new URL(manifest[field] as string, new URL('manifest.webmanifest', served)).href;
      expect([at('start_url'), at('scope'), at('id')]).toEqual([served, served, served]);
    }
  });

  it('names icons that exist at the sizes and types it claims, for every use an install needs', () => {
    for (const icon of manifest.icons) {
      const bytes = publicFile(icon.src);
      if (icon.type === 'image/png') {
        const { width, height } = pngHeader(bytes);
        expect(`${width}x${height}`, icon.src).toBe(icon.sizes);
      } else {
        expect(icon.type, icon.src).toBe('image/svg+xml');
        expect(icon.sizes).toBe('any');
        expect(bytes.toString('utf8')).toMatch(/^<svg [^>]*viewBox="0 0 64 64"/);
      }
    }
    const png = (purpose: string) => manifest.icons.filter((i) => i.type === 'image/png' && (i.purpose ?? 'any') === purpose).map((i) => i.sizes);
    expect(png('any')).toEqual(expect.arrayContaining(['192x192', '512x512']));
    expect(png('maskable')).toContain('512x512');
  });
});

describe('the page', () => {
  it('links the manifest, the icons and the theme colour, each to a file the build serves', () => {
    expect(links('manifest').map((l) => linkedFile(l.href))).toEqual(['manifest.webmanifest']);
    expect(page).toContain(`<meta name="theme-color" content="${manifest.theme_color}" />`);

    const icons = links('icon');
    expect(icons.map((l) => l.type ?? '')).toEqual(expect.arrayContaining(['image/svg+xml']));
    for (const link of icons) {
      const bytes = publicFile(linkedFile(link.href));
      if (link.href.endsWith('.ico')) {
        const declared = link.sizes.split(' ').map((s: string) => Number(s.split('x')[0])).sort((a: number, b: number) => a - b);
        expect(declared).toEqual(icoEntries(bytes).map((e) => e.size).sort((a, b) => a - b));
      } else {
        expect(bytes.toString('utf8')).toMatch(/^<svg /);
      }
    }

    const apple = links('apple-touch-icon');
    expect(apple).toHaveLength(1);
    // iOS fills see-through corners with black, so the touch icon is a full opaque square.
    const touch = pngPixels(publicFile(linkedFile(apple[0].href)));
    expect([touch.width, touch.height]).toEqual([180, 180]);
    expect(touch.rgba.filter((_, i) => i % 4 === 3).every((a) => a === 255)).toBe(true);
  });
});

describe('the icons', () => {
  it('draw the mark in gold on the theme\'s background, on a tile with rounded corners', () => {
    const icon = pngPixels(publicFile('icon.png'));
    // The apex of the mark's roof (32, 16 of its 64) and the empty middle under it, at 3/4 scale.
    const at = (u: number) => Math.floor(64 + (u * 512 * 0.75) / 64);
    expect(pixel(icon, at(32), at(16))).toEqual(rgba(themeColour('gold') as string));
    expect(pixel(icon, 256, 256)).toEqual(rgba(themeColour('bg') as string));
    expect(pixel(icon, 0, 0)[3]).toBe(0);
    expect(pixel(icon, 511, 511)[3]).toBe(0);
  });

  it('keep the maskable icon full-bleed, with the mark inside the circle every mask leaves', () => {
    const icon = pngPixels(publicFile('icon-maskable-512.png'));
    const safe = 0.4 * icon.width;
    const background = rgba(themeColour('bg') as string).join();
    const goldColour = rgba(themeColour('gold') as string).join();
    const strayOutside: number[][] = [];
    let gold = 0;
    for (let y = 0; y < icon.height; y++) {
      for (let x = 0; x < icon.width; x++) {
        const here = pixel(icon, x, y).join();
        if (Math.hypot(x + 0.5 - icon.width / 2, y + 0.5 - icon.height / 2) > safe) {
          if (here !== background) strayOutside.push([x, y]);
        } else if (here === goldColour) gold += 1;
      }
    }
    expect(strayOutside.slice(0, 5)).toEqual([]);
    expect(gold).toBeGreaterThan(0.05 * icon.width * icon.height);
  });

  it('are the mark and the theme as they are now (node scripts/app_icons.mjs draws them again)', () => {
    for (const [file, fresh] of appIcons()) {
      const kept = publicFile(file);
      if (file.endsWith('.svg')) expect(kept.toString('utf8'), file).toBe(fresh.toString('utf8'));
      else if (file.endsWith('.png')) expect(Buffer.from(pngPixels(kept).rgba).equals(Buffer.from(pngPixels(fresh).rgba)), file).toBe(true);
      else {
        const entries = icoEntries(kept);
        expect(entries.map((e) => e.size)).toEqual(ICO_SIZES);
        icoEntries(fresh).forEach((entry, i) => {
          const image = pngPixels(entries[i].image);
          expect([image.width, image.height]).toEqual([entry.size, entry.size]);
          expect(Buffer.from(image.rgba).equals(Buffer.from(pngPixels(entry.image).rgba)), `${file} ${entry.size}`).toBe(true);
        });
      }
    }
  });

  it.each([
    ['a curve', '<path d="M8 40 C 8 8 56 8 56 40" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" />', /"C" is not drawn/],
    ['a relative line', '<path d="M8 40 l24 -24" stroke-width="5" stroke-linecap="round" />', /"l" is not drawn/],
    ['square ends', '<path d="M16 48 H48" stroke-width="5" stroke-linecap="square" />', /round ends/],
    ['a sharp corner', '<path d="M8 40 L32 16 L56 40" stroke-width="5" stroke-linecap="round" />', /round ends and corners/],
    ['a filled shape', '<path d="M8 40 L32 16" fill="gold" stroke-linecap="round" />', /not a stroke/],
    ['no path at all', '<circle cx="32" cy="32" r="20" />', /no path/],
  ])('refuse to draw a mark with %s rather than draw it wrong', (_, source, error) => {
    expect(() => readMark(source)).toThrow(error);
  });
});
