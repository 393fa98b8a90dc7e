// Storage use per chat: the UTF-8 bytes of its message texts and of its photos, sorted by size,
// with percentages by the largest-remainder method so they add up to exactly 100, and sizes
// written as bytes, kb, mb or gb with one decimal (a decimal comma in Danish).
export const MAX_CHATS = 500;
// Photos are counted from each chat's photo listing (a photo's bytes are its thumbnail and its
// full image), at most this many in all, so a device full of photos still opens the section at once.
export const MAX_PHOTOS_COUNTED = 200;
// Chats whose photo listing is asked for at the same time.
const PHOTO_READS_AT_ONCE = 8;

export interface ChatUse {
  peer: string;
  text: number;
  images: number;
}

export type UseTab = 'all' | 'images' | 'files';

export const bytesOf = (use: ChatUse, tab: UseTab) => (tab === 'images' ? use.images : tab === 'files' ? use.text : use.text + use.images);

// Whole percentages of `parts` that sum to 100 (all zero when there is nothing): each gets its
// floor, and the points left go to the largest remainders, earlier entries first on a tie.
export function largestRemainder(parts: readonly number[]): number[] {
  const total = parts.reduce((a, b) => a + b, 0);
  if (total <= 0) return parts.map(() => 0);
  const exact = parts.map((p) => (p * 100) / total);
  const out = exact.map(Math.floor);
  let left = 100 - out.reduce((a, b) => a + b, 0);
  const order = exact.map((e, i) => [e - Math.floor(e), i] as const).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (const [, i] of order) {
    if (left <= 0) break;
    out[i] += 1;
    left -= 1;
  }
  return out;
}

export function sizeText(bytes: number, language: string): string {
  const units = ['kb', 'mb', 'gb'];
  if (bytes < 1024) return `${bytes} ${language === 'da' ? 'byte' : bytes === 1 ? 'byte' : 'bytes'}`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value.toFixed(1);
  return `${language === 'da' ? shown.replace('.', ',') : shown} ${units[unit]}`;
}

// The photo bytes of each chat in `peers` (the first MAX_CHATS of them), looking at no more than
// MAX_PHOTOS_COUNTED photos in all, in the order of `peers`. A listing that cannot be read counts
// nothing; any other chat is not held up by it.
export async function photoBytesByChat(peers: readonly string[], photosOf: (peer: string) => Promise<unknown>): Promise<Map<string, number>> {
  const bytes = new Map<string, number>();
  const chats = peers.slice(0, MAX_CHATS);
  let looked = 0;
  for (let at = 0; at < chats.length && looked < MAX_PHOTOS_COUNTED; at += PHOTO_READS_AT_ONCE) {
    const batch = chats.slice(at, at + PHOTO_READS_AT_ONCE);
    const lists = await Promise.all(batch.map((peer) => photosOf(peer).catch(() => null)));
    batch.forEach((peer, i) => {
      const list = lists[i];
      if (!Array.isArray(list)) return;
      for (const record of list) {
        if (looked >= MAX_PHOTOS_COUNTED) return;
        looked += 1;
        const size = (record as { bytes?: unknown } | null)?.bytes;
        if (typeof size === 'number' && Number.isSafeInteger(size) && size > 0) bytes.set(peer, (bytes.get(peer) ?? 0) + size);
      }
    });
  }
  return bytes;
}
