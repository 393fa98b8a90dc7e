// Text size, density and motion, chosen on this device and kept in "kestrix-display" (JSON of at
// most 256 characters). They are applied at once as style variables, and every open window
// follows a change through the storage event. Motion follows the system until chosen.
export const DISPLAY_KEY = 'kestrix-display';
const MAX_STORED = 256;

export const TEXT_SIZES = {
  small: { font: 13, line: 1.4 },
  normal: { font: 14.5, line: 1.5 },
  large: { font: 17, line: 1.55 },
  'extra-large': { font: 20, line: 1.6 },
} as const;
export const DENSITIES = {
  compact: { gap: 4, row: 36 },
  cozy: { gap: 6, row: 44 },
  roomy: { gap: 12, row: 64 },
} as const;
export type TextSize = keyof typeof TEXT_SIZES;
export type Density = keyof typeof DENSITIES;
const SIZE_ORDER = Object.keys(TEXT_SIZES) as TextSize[];
const MOTION_MS = 160;

export interface DisplayChoices {
  textScale: TextSize;
  density: Density;
  // Only when the user chose; otherwise the system's preference holds.
  reduceMotion?: boolean;
}
export const DEFAULT_DISPLAY: DisplayChoices = { textScale: 'normal', density: 'cozy' };

export function readDisplay(stored: string | null): DisplayChoices {
  if (stored === null || stored.length > MAX_STORED) return { ...DEFAULT_DISPLAY };
  try {
    const v = JSON.parse(stored) as Record<string, unknown> | null;
    const out: DisplayChoices = {
      textScale: typeof v?.textScale === 'string' && Object.hasOwn(TEXT_SIZES, v.textScale) ? (v.textScale as TextSize) : DEFAULT_DISPLAY.textScale,
      density: typeof v?.density === 'string' && Object.hasOwn(DENSITIES, v.density) ? (v.density as Density) : DEFAULT_DISPLAY.density,
    };
    if (typeof v?.reduceMotion === 'boolean') out.reduceMotion = v.reduceMotion;
    return out;
  } catch {
    return { ...DEFAULT_DISPLAY };
  }
}

export const writeDisplay = (choices: DisplayChoices) => JSON.stringify(choices);

// One size smaller or larger, staying at the ends.
export function stepSize(size: TextSize, by: -1 | 1): TextSize {
  return SIZE_ORDER[Math.min(SIZE_ORDER.length - 1, Math.max(0, SIZE_ORDER.indexOf(size) + by))];
}

export function displayVariables(choices: DisplayChoices, systemReducesMotion: boolean): Record<string, string> {
  const size = TEXT_SIZES[choices.textScale];
  const density = DENSITIES[choices.density];
  const still = choices.reduceMotion ?? systemReducesMotion;
  return {
    '--message-font': `${size.font}px`,
    '--message-line': String(size.line),
    '--message-gap': `${density.gap}px`,
    '--row-height': `${density.row}px`,
    '--motion': `${still ? 0 : MOTION_MS}ms`,
  };
}

interface DisplayWindow {
  localStorage: Pick<Storage, 'getItem'>;
  document: { documentElement: { style: Pick<CSSStyleDeclaration, 'setProperty'>; toggleAttribute(name: string, on: boolean): void } };
  matchMedia(query: string): { matches: boolean };
  addEventListener(type: 'storage', listener: (e: StorageEvent) => void): void;
}

export function applyDisplay(win: DisplayWindow, choices: DisplayChoices): void {
  const root = win.document.documentElement;
  const vars = displayVariables(choices, win.matchMedia('(prefers-reduced-motion: reduce)').matches);
  for (const [name, value] of Object.entries(vars)) root.style.setProperty(name, value);
  root.toggleAttribute('data-still', vars['--motion'] === '0ms');
}

export function storedDisplay(win: Pick<DisplayWindow, 'localStorage'>): DisplayChoices {
  try {
    return readDisplay(win.localStorage.getItem(DISPLAY_KEY));
  } catch {
    return { ...DEFAULT_DISPLAY };
  }
}

// Applies the stored choices now and whenever another window changes them.
export function followDisplay(win: DisplayWindow): void {
  applyDisplay(win, storedDisplay(win));
  win.addEventListener('storage', (e) => {
    if (e.key === DISPLAY_KEY || e.key === null) applyDisplay(win, storedDisplay(win));
  });
}
