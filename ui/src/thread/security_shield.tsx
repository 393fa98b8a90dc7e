// The shield under the contact's name: how the chat is protected now, taken from the newest
// message that says, and a pop-over that explains it. The pop-over closes on Escape, on a press
// outside it and with its own button.
import { usePopover } from '../widgets/use_popover';
import { inDesktopShell } from '../desktop/desktop_setting';
import type { Translate } from '../i18n/texts';
import { threadText } from './thread_texts';

export function SecurityShield({ t, language, state, name, viaNodraNet, netName, onCompare }: {
  t: Translate; language: string; state: 'v2' | 'weak' | null; name: string; viaNodraNet: boolean; netName: string; onCompare(): void;
}) {
  const { open, setOpen, close, box, opener } = usePopover<HTMLDivElement, HTMLButtonElement>();

  return (
    <span class="security">
      <button ref={opener} class={`link shield ${state ?? 'plain'}`} aria-expanded={open} onClick={() => setOpen(!open)}
        title={state === 'v2' ? t('chats.sec-v2-full') : state === 'weak' ? t('chats.sec-weak') : undefined} data-testid="chat-shield">
        {state === 'v2' ? t('chats.sec-v2') : t('chats.e2e')}
      </button>
      {state === 'v2' && <span class="badge pq" data-testid="pq-badge">{threadText(language, 'security-badge')}</span>}
      {open && (
        <div ref={box} class="popover" role="dialog" aria-labelledby="security-title" tabIndex={-1} data-testid="security-popover"
          onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), close())}>
          <h3 id="security-title">{threadText(language, 'security-title')}</h3>
          {state === 'weak' && <p>{t('chats.secpop-weak')}</p>}
          <p>{t(inDesktopShell() ? 'chats.secpop-encrypted-desktop' : 'chats.secpop-encrypted-web', { name })}</p>
          <p>{t('chats.secpop-keys')}</p>
          <p>{viaNodraNet ? t('chats.secpop-route-netnodra', { net: netName }) : t('chats.secpop-route-onion')}</p>
          <p>
            <button class="link" onClick={() => (setOpen(false), onCompare())} data-testid="security-compare">{t('chats.secpop-review')}</button>
          </p>
          <button onClick={close} data-testid="security-close">{t('sheet.close')}</button>
        </div>
      )}
    </span>
  );
}
