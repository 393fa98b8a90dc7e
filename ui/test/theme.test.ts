import { describe, expect, it } from 'vitest';
import { applyTheme, BUBBLE_PALETTE, bubbleColour, contrastRatio, THEME_STORAGE_KEY } from '../src/theme/theme';

describe('theme', () => {
  it('stores "guld" over anything else and marks the root', () => {
    const store = new Map([[THEME_STORAGE_KEY, 'lys']]);
    const attributes = new Map<string, string>();
    applyTheme({
      storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
      root: { setAttribute: (n, v) => void attributes.set(n, v) },
    });
    expect(store.get(THEME_STORAGE_KEY)).toBe('guld');
    expect(attributes.get('data-theme')).toBe('guld');
  });

  it('computes WCAG contrast ratios', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBe(21);
    expect(contrastRatio('#ffffff', '#000000')).toBe(21);
    expect(contrastRatio('#777777', '#777777')).toBe(1);
    expect(contrastRatio('#767676', '#ffffff')).toBe(4.54);
  });

  it('keeps every palette entry readable, and unknown entries fall back to guld', () => {
    expect(BUBBLE_PALETTE).toHaveLength(8);
    for (const c of BUBBLE_PALETTE) expect(contrastRatio(c.bubble, c.text), c.id).toBeGreaterThanOrEqual(7);
    expect(bubbleColour('purple').id).toBe('guld');
    expect(bubbleColour(undefined).id).toBe('guld');
    expect(bubbleColour('sand').text).toBe('#efe3b4');
  });
});
