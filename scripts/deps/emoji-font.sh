#!/usr/bin/env bash
# The app's own emoji font for machines that have none: Debian's Noto Color Emoji (colour
# bitmaps, which Chromium, WebKit and Firefox all draw) cut into slices by emoji_slices.py.
# Linked into out/deps/emoji-font with the font's licence beside it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Emoji font slices"
STEP_HINT="run 'make deps' again; if the download keeps failing, run 'apt-get update' and check the network"
package=fonts-noto-color-emoji
here=$(dirname "${BASH_SOURCE[0]}")
version=$(apt-cache policy "$package" 2>/dev/null | awk '/Candidate:/ { print $2 }')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  as_root apt-get update -qq
  version=$(apt-cache policy "$package" 2>/dev/null | awk '/Candidate:/ { print $2 }')
fi
[ -n "$version" ] && [ "$version" != "(none)" ] || { echo "no version of $package is listed" >&2; exit 1; }
key=$(cat "$here/emoji-font.sh" "$here/emoji_slices.py" | sha256sum | cut -c1-12)
dest="$DEPS_CACHE/emoji-font-${version//[:~+]/_}-$key"
if [ ! -f "$dest/.complete" ]; then
  mkdir -p "$DEPS_CACHE"
  work=$(mktemp -d "$DEPS_CACHE/.build-emoji-font.XXXXXX")
  chmod 755 "$work"
  (cd "$work" && apt-get download "$package=$version" >/dev/null 2>&1)
  dpkg-deb -x "$work"/*.deb "$work/root"
  started=$SECONDS
  /usr/bin/python3 "$here/emoji_slices.py" "$work/root/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" "$work/prefix"
  cp "$work/root/usr/share/doc/$package/copyright" "$work/prefix/LICENSE.txt"
  printf '%s\n' "$package $version" >"$work/prefix/SOURCE"
  touch "$work/prefix/.complete"
  rm -rf "$dest"
  mv "$work/prefix" "$dest"
  rm -rf "$work"
  echo "    cut the emoji font into slices in $((SECONDS - started)) s"
fi
mkdir -p "$KESTRIX_ROOT/out/deps"
ln -sfn "$dest" "$KESTRIX_ROOT/out/deps/emoji-font"
echo "    emoji-font: $package $version"
