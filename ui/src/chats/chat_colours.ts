// The bubble colour of a chat, chosen in its tools and kept in the interface preferences: one of
// eight palette entries, each a bubble and a text colour; unknown or missing means "guld".
export const CHAT_COLOURS = {
  guld: { bubble: '#1a1608', text: '#e8d9a8' },
  rav: { bubble: '#221806', text: '#ecd7a2' },
  honning: { bubble: '#201a08', text: '#eedca4' },
  messing: { bubble: '#1c1808', text: '#e6d49b' },
  bronze: { bubble: '#1e1508', text: '#e9d19a' },
  sand: { bubble: '#241d0e', text: '#efe3b4' },
  natguld: { bubble: '#12100a', text: '#ded0a0' },
  'dyb-guld': { bubble: '#17120a', text: '#e4d3a0' },
} as const;

export type ChatColourId = keyof typeof CHAT_COLOURS;

const isColour = (v: unknown): v is ChatColourId => typeof v === 'string' && Object.hasOwn(CHAT_COLOURS, v);

// Each chat's chosen entry by conversation key, from the preferences as the kernel gives them.
export function readChatColours(prefs: unknown): Map<string, ChatColourId> {
  const byChat = (prefs as { chatColors?: { byChat?: unknown } } | null)?.chatColors?.byChat;
  const out = new Map<string, ChatColourId>();
  if (!byChat || typeof byChat !== 'object' || Array.isArray(byChat)) return out;
  for (const [key, value] of Object.entries(byChat)) if (isColour(value)) out.set(key, value);
  return out;
}

export function chatColour(colours: ReadonlyMap<string, ChatColourId>, key: string) {
  return CHAT_COLOURS[colours.get(key) ?? 'guld'];
}

// WCAG 2 contrast of the two colours, rounded to two decimals.
export function contrastRatio(a: string, b: string): number {
  const luminance = (hex: string) => {
    const [r, g, bl] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
}
