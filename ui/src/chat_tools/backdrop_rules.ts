// The thread's background (`chatBackdrop`): one of ten presets, darkened in steps of 5 % up to
// 80 %, chosen per chat (at most 300 chats) or as the default for all. A preset is a base colour
// and, for the patterned ones, a pattern drawn over it.
import { contrastRatio } from '../chats/chat_colours';

export const BACKDROPS = {
  nat: { base: '#15120c', pattern: null },
  dyb: { base: '#0b0a10', pattern: null },
  skov: { base: '#122016', pattern: null },
  guld: { base: '#8a6a1c', pattern: null },
  rav: { base: '#7a4a14', pattern: null },
  sand: { base: '#b9a478', pattern: null },
  linjer: { base: '#1a160e', pattern: 'repeating-linear-gradient(135deg, #ffffff10 0 2px, transparent 2px 14px)' },
  prikker: { base: '#1a160e', pattern: 'radial-gradient(#ffffff18 1.5px, transparent 1.5px) 0 0 / 16px 16px' },
  gitter: { base: '#1a160e', pattern: 'linear-gradient(#ffffff10 1px, transparent 1px) 0 0 / 20px 20px, linear-gradient(90deg, #ffffff10 1px, transparent 1px) 0 0 / 20px 20px' },
  boelger: { base: '#14140f', pattern: 'radial-gradient(circle at 50% 120%, transparent 38%, #ffffff12 39% 41%, transparent 42%) 0 0 / 28px 14px' },
} as const;
export type BackdropId = keyof typeof BACKDROPS;
export const MAX_OWN = 300;
export const DIM_STEP = 5;
export const MAX_DIM = 80;
// What the thread writes straight onto its background: day separators and notices.
const THREAD_TEXT = '#efe6cf';
const MIN_CONTRAST = 4.5;

export interface Backdrop {
  preset: BackdropId;
  dim: number;
}
export interface Backdrops {
  fallback: Backdrop;
  byChat: Record<string, Backdrop>;
}

const isPreset = (v: unknown): v is BackdropId => typeof v === 'string' && Object.hasOwn(BACKDROPS, v);
export const clampDim = (n: number) => Math.min(MAX_DIM, Math.max(0, Math.floor(n / DIM_STEP) * DIM_STEP));

function readOne(raw: unknown): Backdrop | null {
  const b = raw as Record<string, unknown> | null;
  if (!b || !isPreset(b.preset)) return null;
  return { preset: b.preset, dim: typeof b.dim === 'number' && Number.isFinite(b.dim) ? clampDim(b.dim) : 0 };
}

export function readBackdrops(prefs: unknown): Backdrops {
  const stored = (prefs as { chatBackdrop?: { fallback?: unknown; byChat?: unknown } } | null)?.chatBackdrop;
  const byChat: Record<string, Backdrop> = {};
  if (stored?.byChat && typeof stored.byChat === 'object' && !Array.isArray(stored.byChat)) {
    for (const [key, raw] of Object.entries(stored.byChat)) {
      const one = readOne(raw);
      if (one) byChat[key] = one;
    }
  }
  return { fallback: readOne(stored?.fallback) ?? { preset: 'nat', dim: 0 }, byChat };
}

export const backdropOf = (all: Backdrops, key: string): Backdrop => all.byChat[key] ?? all.fallback;

// The base colour darkened by `dim` percent, as the thread shows it under its pattern.
export function dimmedBase(b: Backdrop): string {
  const hex = BACKDROPS[b.preset].base;
  const keep = 1 - b.dim / 100;
  return `#${[1, 3, 5].map((i) => Math.round(parseInt(hex.slice(i, i + 2), 16) * keep).toString(16).padStart(2, '0')).join('')}`;
}

export const tooLittleContrast = (b: Backdrop) => contrastRatio(dimmedBase(b), THREAD_TEXT) < MIN_CONTRAST;

// The CSS background of the thread.
export function backdropCss(b: Backdrop): string {
  const pattern = BACKDROPS[b.preset].pattern;
  return pattern ? `${pattern}, ${dimmedBase(b)}` : dimmedBase(b);
}

export type BackdropChange = { store: Backdrops } | { refused: 'backdrop-full' };

export function setChatBackdrop(all: Backdrops, key: string, b: Backdrop): BackdropChange {
  if (!(key in all.byChat) && Object.keys(all.byChat).length >= MAX_OWN) return { refused: 'backdrop-full' };
  return { store: { fallback: all.fallback, byChat: { ...all.byChat, [key]: { preset: b.preset, dim: clampDim(b.dim) } } } };
}

// This chat's choice becomes the default for every chat without its own.
export function useAsDefault(all: Backdrops, key: string): BackdropChange {
  const byChat = { ...all.byChat };
  delete byChat[key];
  return { store: { fallback: backdropOf(all, key), byChat } };
}

export function resetChatBackdrop(all: Backdrops, key: string): BackdropChange {
  const byChat = { ...all.byChat };
  delete byChat[key];
  return { store: { fallback: all.fallback, byChat } };
}
