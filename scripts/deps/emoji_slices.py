#!/usr/bin/env python3
"""Cuts Debian's Noto Color Emoji (colour bitmaps, which every browser engine draws) into slices by
code point, so that a browser downloads only the slice that holds an emoji it has to draw.

Usage: emoji_slices.py FONT OUTDIR [SLICES]
Writes OUTDIR/noto-color-emoji-N.woff2 and OUTDIR/slices.json ({"N": "U+..., U+...-..."}).
"""
import json
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Pieces of sequences (joiner, presentation selector, keycap, skin tones, tag letters): every
# slice carries them, so that a sequence is drawn whole by the slice that holds its first emoji.
SHARED = {0x200D, 0xFE0F, 0x20E3, *range(0x1F3FB, 0x1F400), *range(0xE0020, 0xE0080)}


def ranges(points):
    out, start, prev = [], None, None
    for p in sorted(points):
        if start is None:
            start = prev = p
        elif p == prev + 1:
            prev = p
        else:
            out.append((start, prev))
            start = prev = p
    if start is not None:
        out.append((start, prev))
    return ", ".join(f"U+{a:X}" if a == b else f"U+{a:X}-{b:X}" for a, b in out)


def main():
    font_path, out_dir = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    cmap = TTFont(font_path, lazy=True).getBestCmap()
    # Letters, digits and the like never come from this font: it sits last in the font stack.
    own = sorted(p for p in cmap if p >= 0x80 and p not in SHARED)
    shared = sorted(p for p in SHARED if p in cmap)
    os.makedirs(out_dir, exist_ok=True)
    slices = {}
    per = -(-len(own) // count)
    for n in range(count):
        points = own[n * per:(n + 1) * per]
        if not points:
            break
        options = subset.Options()
        options.flavor = "woff2"
        options.layout_features = ["*"]
        options.name_IDs = ["*"]
        options.notdef_outline = True
        font = TTFont(font_path)
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=points + shared)
        subsetter.subset(font)
        font.flavor = "woff2"
        font.save(os.path.join(out_dir, f"noto-color-emoji-{n}.woff2"))
        # The presentation selector has no glyph of its own, yet in every range it keeps a
        # sequence's selector with the face that draws the emoji before it.
        slices[str(n)] = ranges(set(points) | set(shared) | {0xFE0F})
    with open(os.path.join(out_dir, "slices.json"), "w") as f:
        json.dump(slices, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
