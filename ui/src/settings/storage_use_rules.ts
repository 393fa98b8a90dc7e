// Storage use per chat: the UTF-8 bytes of its message texts and of its photos, sorted by size,
// with percentages by the largest-remainder method so they add up to exactly 100, and sizes
// written as bytes, kb, mb or gb with one decimal (a decimal comma in Danish).
export const MAX_CHATS = 500;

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
