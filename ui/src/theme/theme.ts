// The one colour theme, "guld", and the bubble palette a chat may carry, with the WCAG 2 contrast
// ratio of each entry's text on its bubble.

export const THEME = 'guld';
export const THEME_STORAGE_KEY = 'v3-tema';

export interface ThemeTarget {
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  root: { setAttribute(name: string, value: string): void };
}

export function applyTheme({ storage, root }: ThemeTarget): void {
  try {
    if (storage.getItem(THEME_STORAGE_KEY) !== THEME) storage.setItem(THEME_STORAGE_KEY, THEME);
  } catch {
    // Storage may be refused (private windows); the theme is the same either way.
  }
  root.setAttribute('data-theme', THEME);
}

export interface BubbleColour {
  id: string;
  bubble: string;
  text: string;
}

export const BUBBLE_PALETTE: readonly BubbleColour[] = [
  { id: 'guld', bubble: '#1a1608', text: '#e8d9a8' },
  { id: 'rav', bubble: '#221806', text: '#ecd7a2' },
  { id: 'honning', bubble: '#201a08', text: '#eedca4' },
  { id: 'messing', bubble: '#1c1808', text: '#e6d49b' },
  { id: 'bronze', bubble: '#1e1508', text: '#e9d19a' },
  { id: 'sand', bubble: '#241d0e', text: '#efe3b4' },
  { id: 'natguld', bubble: '#12100a', text: '#ded0a0' },
  { id: 'dyb-guld', bubble: '#17120a', text: '#e4d3a0' },
];

// At most this many chats keep a colour of their own.
export const MAX_CHAT_COLOURS = 2000;

// An unknown or missing entry is "guld".
export function bubbleColour(id: string | null | undefined): BubbleColour {
  return BUBBLE_PALETTE.find((c) => c.id === id) ?? BUBBLE_PALETTE[0];
}

function relativeLuminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

// The WCAG 2 contrast ratio of two "#rrggbb" colours, rounded to two decimals.
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
}
