import { describe, expect, it } from 'vitest';
import { insertEmoji, NO_EMOJI, readRecentEmoji, stripOf } from '../src/emoji/recent_emoji';

describe('the recent-emoji strip', () => {
  it('reads what the kernel keeps and leaves out what could not be one emoji', () => {
    const read = readRecentEmoji({
      recents: [{ emoji: '🙂', count: 2 }, { emoji: '🙂' }, { emoji: 'a b' }, { emoji: '' }, { emoji: '\u0007' }, null, { emoji: 5 }, { emoji: '🇩🇰' }],
      favorites: ['🔥', '🔥', 7, 'x'.repeat(65)],
    });
    expect(read).toEqual({ recents: ['🙂', '🇩🇰'], favorites: ['🔥'] });
    expect(readRecentEmoji('nonsense')).toEqual(NO_EMOJI);
    expect(readRecentEmoji({ recents: {}, favorites: 'x' })).toEqual(NO_EMOJI);
  });

  it.each([
    [{ recents: [], favorites: [] }, 12, []],
    [{ recents: ['a', 'b', 'c'], favorites: ['b'] }, 12, ['b', 'a', 'c']],
    [{ recents: ['a', 'b', 'c'], favorites: ['x', 'y'] }, 3, ['x', 'y', 'a']],
    [{ recents: ['a'], favorites: ['1', '2', '3', '4'] }, 3, ['1', '2', '3']],
  ])('offers favourites first, then recents that are not favourites: %#', (emoji, size, expected) => {
    expect(stripOf(emoji, size)).toEqual(expected);
  });

  it.each([
    ['hello', 5, 5, '👍', 'hello👍', 7],
    ['hello', 0, 0, '👍', '👍hello', 2],
    ['hello', 1, 4, '🇩🇰', 'h🇩🇰o', 5],
    ['hi', 9, 12, '🙂', 'hi🙂', 4],
    ['hi', 2, 0, '🙂', 'hi🙂', 4],
  ])('inserts at the caret or over the selection: %s [%i,%i]', (text, start, end, emoji, expected, caret) => {
    expect(insertEmoji(text, start, end, emoji)).toEqual({ text: expected, caret });
  });
});
