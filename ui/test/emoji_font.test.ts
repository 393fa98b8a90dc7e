import { describe, expect, it } from 'vitest';
import { addEmojiFont, EMOJI_FAMILY, emojiFaces } from '../src/emoji_font';

// Whether a face's unicode-range takes in a code point.
function covers(range: string, codePoint: number): boolean {
  return range.split(',').some((part) => {
    const [from, to] = part.trim().replace(/^U\+/i, '').split('-').map((h) => parseInt(h, 16));
    return codePoint >= from && codePoint <= (to ?? from);
  });
}

describe('the emoji font', () => {
  const faces = emojiFaces();

  it('offers every slice the dependency build cut, each preferring a font the machine already has', () => {
    expect(faces).toHaveLength(12);
    for (const face of faces) {
      expect(face.source).toMatch(/^local\("Noto Color Emoji"\), local\("NotoColorEmoji"\), url\("[^"]+noto-color-emoji-\d+[^"]*\.woff2"\) format\("woff2"\)$/);
    }
    expect(new Set(faces.map((f) => f.source)).size).toBe(12);
  });

  it('leaves letters and digits to the text fonts, and gives each slice the pieces of sequences', () => {
    for (const face of faces) {
      expect(covers(face.unicodeRange, 0x41) || covers(face.unicodeRange, 0x31)).toBe(false);
      for (const piece of [0x200d, 0xfe0f, 0x1f3fd]) expect(covers(face.unicodeRange, piece)).toBe(true);
    }
  });

  it.each([
    ['a face', 0x1f600], ['a thumb', 0x1f44d], ['a flag letter', 0x1f1e9], ['a heart', 0x2764],
    ['a melting face', 0x1fae0], ['a cat', 0x1f408], ['the joiner of sequences', 0x200d],
  ])('draws %s', (_, codePoint) => {
    expect(faces.some((f) => covers(f.unicodeRange, codePoint))).toBe(true);
  });

  it('is added to the document under its own family, loaded only when used', () => {
    const added: Array<{ family: string; descriptors: FontFaceDescriptors }> = [];
    const fonts = { add: (face: unknown) => added.push(face as (typeof added)[number]) } as unknown as FontFaceSet;
    addEmojiFont(fonts, (family, _source, descriptors) => ({ family, descriptors }) as unknown as FontFace);
    expect(added).toHaveLength(12);
    expect(added.every((f) => f.family === EMOJI_FAMILY && f.descriptors.display === 'swap' && f.descriptors.unicodeRange)).toBe(true);
  });
});
