// The mute toggle of a chat row: a menu of how long to keep the chat quiet, and the way back to
// sound while it is muted. The arrow keys, Home and End move through the choices; Enter, Space
// or a click picks one; Escape closes and gives the focus back.
import { usePopover } from '../widgets/use_popover';
import { chatText, type ChatTextKey } from './chat_texts';

export type MuteChoice = 'hour' | 'eight-hours' | 'week' | 'always' | null;

const CHOICES: ReadonlyArray<[Exclude<MuteChoice, null>, ChatTextKey]> = [
  ['hour', 'mute-hour'], ['eight-hours', 'mute-eight-hours'], ['week', 'mute-week'], ['always', 'mute-always'],
];

export function MuteMenu({ language, muted, onPick }: { language: string; muted: boolean; onPick(choice: MuteChoice): void }) {
  const { open, setOpen, close, box: menu, opener } = usePopover<HTMLDivElement, HTMLButtonElement>('[role="menuitemradio"]');
  const pick = (choice: MuteChoice) => {
    close();
    onPick(choice);
  };
  const move = (e: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"], [role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.key === 'ArrowDown' ? (at + 1) % items.length : e.key === 'ArrowUp' ? (at - 1 + items.length) % items.length
      : e.key === 'Home' ? 0 : e.key === 'End' ? items.length - 1 : null;
    if (next !== null) {
      e.preventDefault();
      items[next]?.focus();
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      close();
    }
  };

  return (
    <span class="row-menu">
      <button ref={opener} class="link" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}
        aria-label={chatText(language, 'mute')} data-testid="row-mute">{chatText(language, muted ? 'muted' : 'mute')}</button>
      {open && (
        <div ref={menu} role="menu" class="menu" aria-label={chatText(language, 'mute')} onKeyDown={move}
          onFocusOut={(e) => !menu.current?.contains(e.relatedTarget as Node | null) && setOpen(false)}>
          {CHOICES.map(([choice, key]) => (
            <button key={choice} role="menuitemradio" aria-checked="false" tabIndex={-1} onClick={() => pick(choice)}
              data-testid={`mute-${choice}`}>{chatText(language, key)}</button>
          ))}
          {muted && <button role="menuitem" tabIndex={-1} onClick={() => pick(null)} data-testid="mute-off">{chatText(language, 'unmute')}</button>}
        </div>
      )}
    </span>
  );
}
