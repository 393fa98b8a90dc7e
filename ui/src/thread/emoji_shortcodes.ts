// Emoji by short name in the composer: ":" after a space (or at the start) and two or more of
// a–z, 0–9, "_" and "+" offer up to six emoji, the exact name first, then the names that start
// with what was typed, in sorted order. Not inside a code span.

export const SHORTCODES: ReadonlyArray<readonly [string, string]> = [
  ['smile', '😄'], ['smiley', '😃'], ['grin', '😁'], ['laughing', '😆'], ['joy', '😂'], ['rofl', '🤣'], ['wink', '😉'],
  ['blush', '😊'], ['heart_eyes', '😍'], ['kissing_heart', '😘'], ['thinking', '🤔'], ['neutral', '😐'], ['confused', '😕'],
  ['worried', '😟'], ['cry', '😢'], ['sob', '😭'], ['angry', '😠'], ['rage', '😡'], ['scream', '😱'], ['sleeping', '😴'],
  ['sunglasses', '😎'], ['nerd', '🤓'], ['party', '🥳'], ['ok_hand', '👌'], ['thumbsup', '👍'], ['thumbsdown', '👎'],
  ['clap', '👏'], ['wave', '👋'], ['pray', '🙏'], ['muscle', '💪'], ['point_right', '👉'], ['point_left', '👈'],
  ['raised_hands', '🙌'], ['handshake', '🤝'], ['eyes', '👀'], ['heart', '❤️'], ['broken_heart', '💔'], ['blue_heart', '💙'],
  ['green_heart', '💚'], ['sparkling_heart', '💖'], ['star', '⭐'], ['sparkles', '✨'], ['fire', '🔥'], ['rocket', '🚀'],
  ['boom', '💥'], ['zap', '⚡'], ['sun', '☀️'], ['moon', '🌙'], ['cloud', '☁️'], ['rainbow', '🌈'], ['snowflake', '❄️'],
  ['drop', '💧'], ['ocean', '🌊'], ['tree', '🌳'], ['seedling', '🌱'], ['flower', '🌸'], ['sunflower', '🌻'], ['rose', '🌹'],
  ['dog', '🐶'], ['cat', '🐱'], ['mouse', '🐭'], ['fox', '🦊'], ['bear', '🐻'], ['panda', '🐼'], ['unicorn', '🦄'], ['bee', '🐝'],
  ['bug', '🐛'], ['apple', '🍎'], ['lemon', '🍋'], ['cherry', '🍒'], ['strawberry', '🍓'], ['pizza', '🍕'], ['burger', '🍔'],
  ['coffee', '☕'], ['beer', '🍺'], ['wine', '🍷'], ['cake', '🍰'], ['cookie', '🍪'], ['gift', '🎁'], ['tada', '🎉'],
  ['balloon', '🎈'], ['trophy', '🏆'], ['medal', '🏅'], ['dart', '🎯'], ['bell', '🔔'], ['memo', '📝'], ['book', '📖'],
  ['bulb', '💡'], ['key', '🔑'], ['lock', '🔒'], ['unlock', '🔓'], ['shield', '🛡️'], ['hourglass', '⏳'], ['clock', '🕒'],
  ['check', '✅'], ['x', '❌'], ['warning', '⚠️'], ['question', '❓'], ['exclamation', '❗'], ['plus', '➕'], ['+1', '👍'],
  ['100', '💯'],
];

const SORTED = [...SHORTCODES].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
const MAX_OFFERED = 6;

export interface ShortcodeQuery {
  start: number;
  prefix: string;
}

// The short name being typed just before the caret, or null.
export function shortcodeQuery(text: string, caret: number): ShortcodeQuery | null {
  const before = text.slice(0, caret);
  const match = /(^|\s):([a-z0-9_+]{2,})$/.exec(before);
  if (!match) return null;
  const start = caret - match[2].length - 1;
  // An odd number of backticks before it means it sits in a code span.
  if (((before.slice(0, start).match(/`/g)?.length ?? 0) & 1) === 1) return null;
  return { start, prefix: match[2] };
}

export function matchShortcodes(prefix: string): Array<readonly [string, string]> {
  const exact = SHORTCODES.find(([name]) => name === prefix);
  const rest = SORTED.filter(([name]) => name !== prefix && name.startsWith(prefix));
  return (exact ? [exact, ...rest] : rest).slice(0, MAX_OFFERED);
}

// The text with the short name replaced by its emoji and a space, and where the caret goes.
export function insertShortcode(text: string, query: ShortcodeQuery, caret: number, emoji: string): { text: string; caret: number } {
  const inserted = `${emoji} `;
  return { text: text.slice(0, query.start) + inserted + text.slice(caret), caret: query.start + inserted.length };
}
