// The "+" under a message: the twelve reactions, of which a message may carry eight different
// ones. Picking one turns it on (or off, when it is already mine) and closes the picker; so do
// Escape, a press outside and focus leaving it.
import { usePopover } from '../widgets/use_popover';
import { pickable, REACTIONS, type Reaction } from './reactions';
import { threadText } from './thread_texts';

export function ReactionPicker({ language, reactions, onPick }: {
  language: string; reactions: readonly Reaction[]; onPick(emoji: string, on: boolean): void;
}) {
  const { open, setOpen, close, box, opener } = usePopover<HTMLDivElement, HTMLButtonElement>('button:not([disabled])');

  return (
    <span class="reaction-picker">
      <button ref={opener} class="link react-open" aria-expanded={open} aria-label={threadText(language, 'react-open')}
        onClick={() => setOpen(!open)} data-testid="react-open">+</button>
      {open && (
        <div ref={box} role="group" aria-label={threadText(language, 'react-list')} class="reaction-choices"
          onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), close())}
          onFocusOut={(e) => !box.current?.contains(e.relatedTarget as Node | null) && e.relatedTarget !== opener.current && setOpen(false)}>
          {REACTIONS.map(([emoji, name]) => {
            const mine = reactions.some((r) => r.emoji === emoji && r.mine);
            return (
              <button key={emoji} aria-label={threadText(language, name)} aria-pressed={mine} disabled={!pickable(reactions, emoji)}
                onClick={() => (onPick(emoji, !mine), close())} data-testid="react-choice">{emoji}</button>
            );
          })}
        </div>
      )}
    </span>
  );
}
