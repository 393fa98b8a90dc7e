// Writing a message: Enter sends, Shift+Enter starts a new line; the draft is kept 350 ms after
// the last keystroke and when the chat is left. A message that could not be queued comes back.
import { useEffect, useRef, useState } from 'preact/hooks';
import { CALM_MESSAGES, CHAT_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { failure, MessageNote, type Note, noNote, progress } from '../widgets/message_note';
import { insertShortcode, matchShortcodes, type ShortcodeQuery, shortcodeQuery } from '../thread/emoji_shortcodes';
import type { Message } from '../thread/message_view';
import { replyExcerpt } from '../thread/reply_excerpt';
import { threadText } from '../thread/thread_texts';

interface Suggestions {
  query: ShortcodeQuery;
  caret: number;
  list: Array<readonly [string, string]>;
  index: number;
}

const MAX_CHARS = 4000;
const DRAFT_AFTER_MS = 350;
// A calm message (a full queue, another tab, paused delivery) informs and then goes; a failure
// stays until the next send or another chat.
export const CALM_NOTE_MS = 7_000;

// What the note line says when sending failed: the calm messages as a passing status, anything
// else as an alert, in the reader's language.
export function sendFailureNote(sentence: string, t: Translate): Note {
  const calm = messageKey(CALM_MESSAGES, sentence);
  if (calm) return progress(t(calm));
  const key = messageKey(CHAT_MESSAGES, sentence);
  return failure(key ? t(key) : t('chats.send-failed'));
}

export function Composer({ kernel, t, language, peer, name, offline, reply, onReplyChange }: {
  kernel: KernelFacade; t: Translate; language: string; peer: string; name: string; offline: boolean;
  reply: Message | null; onReplyChange(reply: Message | null): void;
}) {
  const [text, setText] = useState('');
  const [suggest, setSuggest] = useState<Suggestions | null>(null);
  // The text for which Escape closed the list: it stays closed until the text changes.
  const dismissedFor = useRef<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const [note, setNote] = useState<Note>(noNote);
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

  useEffect(() => setNote(noNote), [peer]);
  useEffect(() => {
    if (note.error || note.text === '') return;
    const timer = window.setTimeout(() => setNote(noNote), CALM_NOTE_MS);
    return () => window.clearTimeout(timer);
  }, [note]);

  // Locking now must not lose what was typed since the last save.
  useEffect(() => kernel.beforeLock(() => {
    window.clearTimeout(draftTimer.current);
    return kernel.setDraft(peer, latest.current).catch(() => {});
  }), [kernel, peer]);

  const offerShortcodes = (value: string, caret: number) => {
    const query = dismissedFor.current === value ? null : shortcodeQuery(value, caret);
    const list = query ? matchShortcodes(query.prefix) : [];
    setSuggest(query && list.length > 0 ? { query, caret, list, index: 0 } : null);
  };

  const pickShortcode = (s: Suggestions, emoji: string) => {
    const next = insertShortcode(latest.current, s.query, s.caret, emoji);
    setSuggest(null);
    change(next.text, false);
    requestAnimationFrame(() => box.current?.setSelectionRange(next.caret, next.caret));
  };

  const change = (value: string, offer = true) => {
    setText(value);
    if (offer) offerShortcodes(value, box.current?.selectionStart ?? value.length);
    window.clearTimeout(draftTimer.current);
    draftTimer.current = window.setTimeout(() => void kernel.setDraft(peer, value).catch(() => {}), DRAFT_AFTER_MS);
  };

  const send = async () => {
    const message = text.trim();
    if (message === '') return;
    window.clearTimeout(draftTimer.current);
    const answering = reply;
    const ref = answering && { id: answering.id, senderId: answering.out ? 'self' : peer, excerpt: replyExcerpt(answering.text).excerpt };
    setText('');
    setSuggest(null);
    setNote(noNote);
    onReplyChange(null);
    void kernel.setDraft(peer, '').catch(() => {});
    try {
      await kernel.send(peer, message, ref);
    } catch (e) {
      // Put back unless something new was typed meanwhile.
      if (latest.current === '') {
        setText(message);
        if (answering) onReplyChange(answering);
      }
      setNote(sendFailureNote(e instanceof Error ? e.message : '', t));
    }
  };

  return (
    <form class="composer" onSubmit={(e) => (e.preventDefault(), void send())}>
      {reply && (
        <div class="reply-armed" data-testid="reply-armed">
          <span class="quote-head">{threadText(language, 'reply-to', { name: reply.out ? threadText(language, 'reply-you').toLowerCase() : name })}</span>
          <span class="quote-text">{replyExcerpt(reply.text).excerpt}</span>
          <button type="button" class="link" onClick={() => onReplyChange(null)} aria-label={threadText(language, 'reply-close')} data-testid="reply-close">×</button>
        </div>
      )}
      <textarea ref={box} rows={1} maxLength={MAX_CHARS} value={text} aria-label={t('composer.label', { name })}
        placeholder={offline ? t('composer.placeholderoffline') : t('composer.placeholder')}
        onInput={(e) => change(e.currentTarget.value)} data-testid="composer"
        role="combobox" aria-expanded={suggest !== null} aria-autocomplete="list" aria-controls="shortcode-list"
        aria-activedescendant={suggest ? `shortcode-${suggest.index}` : undefined}
        onKeyDown={(e) => {
          if (suggest && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            const step = e.key === 'ArrowDown' ? 1 : -1;
            setSuggest({ ...suggest, index: (suggest.index + step + suggest.list.length) % suggest.list.length });
          } else if (suggest && (e.key === 'Enter' || e.key === 'Tab') && !e.shiftKey) {
            e.preventDefault();
            pickShortcode(suggest, suggest.list[suggest.index][1]);
          } else if (e.key === 'Escape' && (suggest || reply)) {
            // Closes the list, else the reply; the chat itself stays open.
            e.stopPropagation();
            if (suggest) {
              dismissedFor.current = latest.current;
              setSuggest(null);
            } else onReplyChange(null);
          } else if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing) {
            e.preventDefault();
            void send();
          }
        }} />
      {suggest && (
        <ul id="shortcode-list" role="listbox" class="shortcodes" data-testid="shortcode-list">
          {suggest.list.map(([short, emoji], i) => (
            <li key={short} id={`shortcode-${i}`} role="option" aria-selected={i === suggest.index}
              onPointerDown={(e) => (e.preventDefault(), pickShortcode(suggest, emoji))}>{emoji} :{short}:</li>
          ))}
        </ul>
      )}
      <button class="primary" type="submit" title={t('composer.sendtitle')} data-testid="composer-send">{t('composer.send')}</button>
      <p class="hint">
        Enter {t('composer.hintsend')} · Shift+Enter {t('composer.hintnewline')}
      </p>
      <MessageNote note={note} testId="composer-note" />
    </form>
  );
}
