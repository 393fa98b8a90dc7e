// The strip of favourite and recent emoji under the composer. Pressing one inserts it where the
// caret is; in "choose favourites" the same press makes it a favourite or no longer one.
import { useState } from 'preact/hooks';
import { emojiText } from './emoji_texts';
import { type RecentEmoji, stripOf } from './recent_emoji';

export function EmojiStrip({ language, emoji, onPick, onToggleFavorite }: {
  language: string; emoji: RecentEmoji; onPick(emoji: string): void; onToggleFavorite(emoji: string): void;
}) {
  const [choosing, setChoosing] = useState(false);
  const shown = stripOf(emoji);
  if (shown.length === 0) return null;
  const favorites = new Set(emoji.favorites);
  return (
    <div class="emoji-strip" role="group" aria-label={emojiText(language, 'strip')} data-testid="emoji-strip">
      {shown.map((e) => (choosing ? (
        <button key={e} type="button" class={favorites.has(e) ? 'emoji favourite' : 'emoji'} aria-pressed={favorites.has(e)}
          onClick={() => onToggleFavorite(e)} data-testid="strip-emoji">{e}</button>
      ) : (
        // The caret stays in the box while the pointer presses; the keyboard reaches the strip by Tab.
        <button key={e} type="button" class={favorites.has(e) ? 'emoji favourite' : 'emoji'}
          aria-label={emojiText(language, favorites.has(e) ? 'favorite' : 'insert', { emoji: e })}
          onPointerDown={(ev) => ev.preventDefault()} onClick={() => onPick(e)} data-testid="strip-emoji">{e}</button>
      )))}
      <button type="button" class="link" aria-pressed={choosing} onClick={() => setChoosing(!choosing)} data-testid="strip-favourites">
        {emojiText(language, 'favorites')}
      </button>
      {choosing && <span class="hint">{emojiText(language, 'favorites-hint')}</span>}
    </div>
  );
}
