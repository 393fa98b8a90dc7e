// Emoji in messages, previews and names are drawn in colour on every machine, including a Linux
// desktop that has no emoji font at all (where they would otherwise be empty boxes). The font is
// Noto Color Emoji (SIL Open Font License 1.1) in its colour-bitmap form, which every engine draws
// (the SVG form draws nothing in Chromium), cut into slices by code point when the dependencies
// are built (scripts/deps/emoji_slices.py): a browser downloads a slice only when a character in it
// is first drawn, and not at all where the machine has the font itself. It sits last in the font stack, after the system's own emoji fonts, so
// letters and digits never come from it.
import slices from '@emoji-font/slices.json';

export const EMOJI_FAMILY = 'Kestrix Emoji';

const files = import.meta.glob('@emoji-font/noto-color-emoji-*.woff2', {
  query: '?url',
  import: 'default',
  eager: true,
}) as Record<string, string>;

export interface EmojiFace {
  source: string;
  unicodeRange: string;
}

export function emojiFaces(): EmojiFace[] {
  const urls = new Map<string, string>();
  for (const [path, url] of Object.entries(files)) {
    const slice = /noto-color-emoji-(\d+)\.woff2$/.exec(path)?.[1];
    if (slice !== undefined) urls.set(slice, url);
  }
  return Object.entries(slices as Record<string, string>).flatMap(([key, unicodeRange]) => {
    const url = urls.get(key);
    if (url === undefined) return [];
    return [{ source: `local("Noto Color Emoji"), local("NotoColorEmoji"), url("${url}") format("woff2")`, unicodeRange }];
  });
}

type MakeFace = (family: string, source: string, descriptors: FontFaceDescriptors) => FontFace;

export function addEmojiFont(fonts: FontFaceSet, make: MakeFace = (f, s, d) => new FontFace(f, s, d)): void {
  for (const face of emojiFaces()) fonts.add(make(EMOJI_FAMILY, face.source, { unicodeRange: face.unicodeRange, display: 'swap' }));
}
