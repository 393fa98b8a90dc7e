// What a picked file is, told from its first bytes the way the kernel tells it, so the composer
// can refuse a GIF, WebP, AVIF or HEIC file at once (whatever its name says) without sending it
// to the kernel's re-encoder first. Anything that is neither these nor JPEG or PNG still goes to
// the kernel, which has the last word.

export type PhotoKind = 'jpeg' | 'png' | 'foreign' | 'unknown';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// An ISO media file names its brands in its first box; a real one lists a handful, so the search
// stops here rather than scanning as far as a long box would let it.
const BRAND_SCAN_LIMIT = 64;
const MAJOR_BRAND = 8;
const FIRST_COMPATIBLE = 16;
const AVIF_BRANDS = ['avif', 'avis'];
const HEIC_BRANDS = ['heic', 'heix', 'heim', 'heis', 'hevc', 'hevx', 'hevm', 'hevs', 'mif1', 'msf1'];

const textAt = (b: Uint8Array, at: number, text: string) =>
  at + text.length <= b.length && [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

const be32 = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + (b[at + 1] << 16) + (b[at + 2] << 8) + b[at + 3];

function namesBrand(b: Uint8Array, end: number, brands: readonly string[]): boolean {
  const listed = (at: number) => brands.some((brand) => textAt(b, at, brand));
  if (listed(MAJOR_BRAND)) return true;
  for (let at = FIRST_COMPATIBLE; at + 4 <= end; at += 4) if (listed(at)) return true;
  return false;
}

function isForeignMedia(b: Uint8Array): boolean {
  if (!textAt(b, 4, 'ftyp') || b.length < MAJOR_BRAND + 4) return false;
  // A box size below the first compatible brand (0 means "to the end", 1 "a 64-bit size follows")
  // leaves only the major brand to read.
  const boxSize = be32(b, 0);
  const end = Math.min(b.length, BRAND_SCAN_LIMIT, boxSize < FIRST_COMPATIBLE ? 12 : boxSize);
  return namesBrand(b, end, AVIF_BRANDS) || namesBrand(b, end, HEIC_BRANDS);
}

export function photoKind(b: Uint8Array): PhotoKind {
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpeg';
  if (b.length >= PNG_SIGNATURE.length && PNG_SIGNATURE.every((v, i) => b[i] === v)) return 'png';
  if (textAt(b, 0, 'GIF87a') || textAt(b, 0, 'GIF89a')) return 'foreign';
  if (textAt(b, 0, 'RIFF') && textAt(b, 8, 'WEBP')) return 'foreign';
  return isForeignMedia(b) ? 'foreign' : 'unknown';
}

// The type a browser may be given bytes under: only JPEG and PNG are ever handed to its image
// decoder, and only bytes that start as one of them.
export function shownType(b: Uint8Array): 'image/jpeg' | 'image/png' | null {
  const kind = photoKind(b);
  return kind === 'jpeg' ? 'image/jpeg' : kind === 'png' ? 'image/png' : null;
}

// Byte strings from the kernel arrive as Uint8Array; any other view of bytes is taken as such and
// anything else is no bytes at all.
export function bytesOf(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return null;
}
