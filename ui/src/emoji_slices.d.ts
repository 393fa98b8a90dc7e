// The emoji font's slices as the dependency build writes them (scripts/deps/emoji_slices.py):
// slice number → the CSS unicode-range it covers.
declare module '@emoji-font/slices.json' {
  const slices: Record<string, string>;
  export default slices;
}
