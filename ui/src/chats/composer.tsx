// Writing a message: Enter sends, Shift+Enter starts a new line; the draft is kept 350 ms after
// the last keystroke and when the chat is left. A message that could not be queued comes back.
import { useEffect, useRef, useState } from 'preact/hooks';
import { CALM_MESSAGES, CHAT_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';

const MAX_CHARS = 4000;
const DRAFT_AFTER_MS = 350;

export function Composer({ kernel, t, peer, name, offline }: { kernel: KernelFacade; t: Translate; peer: string; name: string; offline: boolean }) {
  const [text, setText] = useState('');
  const [note, setNote] = useState('');
  const latest = useRef('');
  const draftTimer = useRef(0);
  latest.current = text;

  useEffect(() => {
    let live = true;
    void kernel.draft(peer).then((d) => {
      if (live && typeof d === 'string' && latest.current === '') setText(d);
    }, () => {});
    return () => {
      live = false;
      window.clearTimeout(draftTimer.current);
      void kernel.setDraft(peer, latest.current).catch(() => {});
    };
  }, [kernel, peer]);

  // Locking now must not lose what was typed since the last save.
  useEffect(() => kernel.beforeLock(() => {
    window.clearTimeout(draftTimer.current);
    return kernel.setDraft(peer, latest.current).catch(() => {});
  }), [kernel, peer]);

  const change = (value: string) => {
    setText(value);
    window.clearTimeout(draftTimer.current);
    draftTimer.current = window.setTimeout(() => void kernel.setDraft(peer, value).catch(() => {}), DRAFT_AFTER_MS);
  };

  const send = async () => {
    const message = text.trim();
    if (message === '') return;
    window.clearTimeout(draftTimer.current);
    setText('');
    setNote('');
    void kernel.setDraft(peer, '').catch(() => {});
    try {
      await kernel.send(peer, message);
    } catch (e) {
      // Put back unless something new was typed meanwhile.
      if (latest.current === '') setText(message);
      const sentence = e instanceof Error ? e.message : '';
      const key = messageKey(CHAT_MESSAGES, sentence) ?? messageKey(CALM_MESSAGES, sentence);
      setNote(key ? t(key) : t('chats.send-failed'));
    }
  };

  return (
    <form class="composer" onSubmit={(e) => (e.preventDefault(), void send())}>
      <textarea rows={1} maxLength={MAX_CHARS} value={text} aria-label={t('composer.label', { name })}
        placeholder={offline ? t('composer.placeholderoffline') : t('composer.placeholder')}
        onInput={(e) => change(e.currentTarget.value)} data-testid="composer"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing) {
            e.preventDefault();
            void send();
          }
        }} />
      <button class="primary" type="submit" title={t('composer.sendtitle')} data-testid="composer-send">{t('composer.send')}</button>
      <p class="hint">
        Enter {t('composer.hintsend')} · Shift+Enter {t('composer.hintnewline')}
      </p>
      {note && <p class="message" role="alert" data-testid="composer-note">{note}</p>}
    </form>
  );
}
