// Writing a message: Enter sends, Shift+Enter starts a new line; the draft is kept 350 ms after
// the last keystroke and when the chat is left. A message that could not be queued comes back.
// A photo to send is shown above the box until it is sent or cancelled.
import { SendLaterMenu } from '../send_later/send_later_menu';
import type { SendLaterDriver } from '../send_later/send_later_driver';
import { sendLaterText } from '../send_later/send_later_texts';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { CALM_MESSAGES, CHAT_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { failure, MessageNote, type Note, noNote, progress } from '../widgets/message_note';
import { insertShortcode, matchShortcodes, type ShortcodeQuery, shortcodeQuery } from '../thread/emoji_shortcodes';
import type { Message } from '../thread/message_view';
import { replyExcerpt } from '../thread/reply_excerpt';
import type { Recall } from './recall';
import { ArrowUpIcon } from '../widgets/icons';
import { insertQuickReply, matchQuickReplies, type QuickReplyQuery, quickReplyQuery } from '../writing/quick_replies';
import { expandAt, type Expanded } from '../writing/text_expansion';
import type { QuickReply, WritingPrefs } from '../writing/writing_prefs';
import { threadText } from '../thread/thread_texts';
import { EmojiStrip } from '../emoji/emoji_strip';
import { insertEmoji } from '../emoji/recent_emoji';
import { useRecentEmoji } from '../emoji/use_recent_emoji';
import { PhotoAttach, PhotoCompose } from '../photos/photo_compose';
import type { PhotoPickView } from '../photos/use_photo_pick';

// The one list open under the box: emoji by short name, or the user's quick replies.
type Suggestions =
  | { kind: 'emoji'; query: ShortcodeQuery; caret: number; list: Array<readonly [string, string]>; index: number }
  | { kind: 'quick'; query: QuickReplyQuery; list: QuickReply[]; index: number };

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

// What a calm message offers besides its words: a hint, and an action that may set it right.
export function calmExtras(sentence: string): { hint: 'calm.outbox-full.hint' | null; action: 'take-over' | 'retry' | null } {
  const calm = messageKey(CALM_MESSAGES, sentence);
  return {
    hint: calm === 'calm.outbox-full' ? 'calm.outbox-full.hint' : null,
    action: calm === 'calm.other-tab' ? 'take-over' : calm === 'calm.paused' ? 'retry' : null,
  };
}

export function Composer({ kernel, t, language, peer, name, offline, reply, onReplyChange, recall, writing, sendLater, photo }: {
  kernel: KernelFacade; t: Translate; language: string; peer: string; name: string; offline: boolean;
  reply: Message | null; onReplyChange(reply: Message | null): void; recall(): Recall; writing: WritingPrefs;
  sendLater: SendLaterDriver | null;
  // The photo being picked for this chat (dropped or pasted onto the chat, or chosen here).
  photo: PhotoPickView;
}) {
  const [later, setLater] = useState(false);
  const [extras, setExtras] = useState<ReturnType<typeof calmExtras>>({ hint: null, action: null });
  const [draftSaved, setDraftSaved] = useState(false);
  const lastFailed = useRef('');
  const [text, setText] = useState('');
  const [suggest, setSuggest] = useState<Suggestions | null>(null);
  const recent = useRecentEmoji(kernel);
  // The text for which Escape closed the list: it stays closed until the text changes.
  const dismissedFor = useRef<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  // The expansion just made, which Backspace as the very next key takes back.
  const expanded = useRef<Expanded | null>(null);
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
    if (note.error || note.text === '') {
      if (note.text === '') setExtras({ hint: null, action: null });
      return;
    }
    const timer = window.setTimeout(() => setNote(noNote), CALM_NOTE_MS);
    return () => window.clearTimeout(timer);
  }, [note]);

  // "Draft saved" only once the kernel has it.
  const saveDraft = (value: string) =>
    kernel.setDraft(peer, value).then((r) => setDraftSaved((r as { ok?: unknown } | null)?.ok !== false && value.trim() !== ''), () => setDraftSaved(false));

  const takeOver = () => void kernel.setDraft(peer, latest.current).catch(() => {}).finally(() => window.location.reload());

  const recallLast = () => {
    const last = recall();
    if (!last) return false;
    if (last.kind === 'unsent') {
      void kernel.discardSend(last.id).then(() => {
        if (latest.current === '') change(last.text, false);
        setNote(progress(t('chats.recall-unsent')));
      }, () => {});
    } else {
      change(last.text, false);
      setNote(progress(t('chats.recall-sent')));
    }
    return true;
  };

  // Locking now must not lose what was typed since the last save.
  useEffect(() => kernel.beforeLock(() => {
    window.clearTimeout(draftTimer.current);
    return kernel.setDraft(peer, latest.current).catch(() => {});
  }), [kernel, peer]);

  const offerSuggestions = (value: string, caret: number) => {
    if (dismissedFor.current === value) return setSuggest(null);
    const quick = caret === value.length ? quickReplyQuery(value) : null;
    const replies = quick ? matchQuickReplies(writing.quickReplies, quick.word) : [];
    if (quick && replies.length > 0) return setSuggest({ kind: 'quick', query: quick, list: replies, index: 0 });
    const query = shortcodeQuery(value, caret);
    const list = query ? matchShortcodes(query.prefix) : [];
    setSuggest(query && list.length > 0 ? { kind: 'emoji', query, caret, list, index: 0 } : null);
  };

  // The caret goes where the replacement ended as the new text is drawn, before the next key can
  // arrive: placed a frame later it would pull back keys typed meanwhile to the insertion point.
  const caretAfterDraw = useRef<number | null>(null);
  const putCaret = (at: number) => {
    caretAfterDraw.current = at;
  };
  useLayoutEffect(() => {
    const at = caretAfterDraw.current;
    if (at === null) return;
    caretAfterDraw.current = null;
    box.current?.setSelectionRange(at, at);
  });

  const pick = (s: Suggestions, index: number) => {
    setSuggest(null);
    if (s.kind === 'quick') {
      const next = insertQuickReply(latest.current, s.query, s.list[index]);
      change(next, false);
      putCaret(next.length);
      return;
    }
    const next = insertShortcode(latest.current, s.query, s.caret, s.list[index][1]);
    change(next.text, false);
    putCaret(next.caret);
    void recent.used(s.list[index][1]);
  };

  const pickFromStrip = (emoji: string) => {
    const el = box.current;
    const next = insertEmoji(latest.current, el?.selectionStart ?? latest.current.length, el?.selectionEnd ?? latest.current.length, emoji);
    change(next.text, false);
    putCaret(next.caret);
    el?.focus();
    void recent.used(emoji);
  };

  const typed = (e: InputEvent & { currentTarget: HTMLTextAreaElement }) => {
    const value = e.currentTarget.value;
    const caret = e.currentTarget.selectionStart ?? value.length;
    const expansion = e.inputType === 'insertText' && e.data ? expandAt(writing.expansions, value, caret, e.data) : null;
    if (!expansion) return change(value);
    expanded.current = expansion;
    change(expansion.text, false);
    setSuggest(null);
    putCaret(expansion.caret);
  };

  const change = (value: string, offer = true) => {
    setText(value);
    if (offer) offerSuggestions(value, box.current?.selectionStart ?? value.length);
    window.clearTimeout(draftTimer.current);
    setDraftSaved(false);
    draftTimer.current = window.setTimeout(() => void saveDraft(value), DRAFT_AFTER_MS);
  };

  const send = async (again?: string) => {
    const message = (again ?? text).trim();
    if (message === '') return;
    window.clearTimeout(draftTimer.current);
    const answering = reply;
    const ref = answering && { id: answering.id, senderId: answering.out ? 'self' : peer, excerpt: replyExcerpt(answering.text).excerpt };
    setText('');
    setSuggest(null);
    setNote(noNote);
    onReplyChange(null);
    setDraftSaved(false);
    void kernel.setDraft(peer, '').catch(() => {});
    try {
      await kernel.send(peer, message, ref);
    } catch (e) {
      // Put back unless something new was typed meanwhile.
      if (latest.current === '') {
        setText(message);
        if (answering) onReplyChange(answering);
      }
      const sentence = e instanceof Error ? e.message : '';
      lastFailed.current = message;
      setNote(sendFailureNote(sentence, t));
      setExtras(calmExtras(sentence));
    }
  };

  return (
    <form class="composer" onSubmit={(e) => (e.preventDefault(), void send())}>
      <PhotoCompose t={t} photo={photo} />
      {reply && (
        <div class="reply-armed" data-testid="reply-armed">
          <span class="quote-head">{threadText(language, 'reply-to', { name: reply.out ? threadText(language, 'reply-you').toLowerCase() : name })}</span>
          <span class="quote-text">{replyExcerpt(reply.text).excerpt}</span>
          <button type="button" class="link" onClick={() => onReplyChange(null)} aria-label={threadText(language, 'reply-close')} data-testid="reply-close">×</button>
        </div>
      )}
      <textarea ref={box} rows={1} maxLength={MAX_CHARS} value={text} aria-label={t('composer.label', { name })}
        placeholder={offline ? t('composer.placeholderoffline') : t('composer.placeholder')}
        onInput={(e) => typed(e as InputEvent & { currentTarget: HTMLTextAreaElement })} data-testid="composer"
        role="combobox" aria-expanded={suggest !== null} aria-autocomplete="list" aria-controls="shortcode-list"
        aria-activedescendant={suggest ? `shortcode-${suggest.index}` : undefined}
        onKeyDown={(e) => {
          const undo = expanded.current;
          if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) expanded.current = null;
          if (undo && e.key === 'Backspace' && !e.ctrlKey && !e.altKey && !e.metaKey && latest.current === undo.text) {
            e.preventDefault();
            change(undo.undo.text, false);
            putCaret(undo.undo.caret);
          } else if (suggest && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            const step = e.key === 'ArrowDown' ? 1 : -1;
            setSuggest({ ...suggest, index: (suggest.index + step + suggest.list.length) % suggest.list.length });
          } else if (suggest && (e.key === 'Enter' || e.key === 'Tab') && !e.shiftKey) {
            e.preventDefault();
            pick(suggest, suggest.index);
          } else if (e.key === 'Escape' && (suggest || reply)) {
            // Closes the list, else the reply; the chat itself stays open.
            e.stopPropagation();
            if (suggest) {
              dismissedFor.current = latest.current;
              setSuggest(null);
            } else onReplyChange(null);
          } else if (e.key === 'ArrowUp' && text === '' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !suggest) {
            if (recallLast()) e.preventDefault();
          } else if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing) {
            e.preventDefault();
            void send();
          }
        }} />
      {suggest?.kind === 'emoji' && (
        <ul id="shortcode-list" role="listbox" class="shortcodes" data-testid="shortcode-list">
          {suggest.list.map(([short, emoji], i) => (
            <li key={short} id={`shortcode-${i}`} role="option" aria-selected={i === suggest.index}
              onPointerDown={(e) => (e.preventDefault(), pick(suggest, i))}>{emoji} :{short}:</li>
          ))}
        </ul>
      )}
      {suggest?.kind === 'quick' && (
        <ul id="shortcode-list" role="listbox" class="shortcodes quick-replies" data-testid="quick-reply-list">
          {suggest.list.map((r, i) => (
            <li key={r.id} id={`shortcode-${i}`} role="option" aria-selected={i === suggest.index}
              onPointerDown={(e) => (e.preventDefault(), pick(suggest, i))}><strong>/{r.label}</strong> <span>{r.text}</span></li>
          ))}
        </ul>
      )}
      {suggest === null && !later && (
        <EmojiStrip language={language} emoji={recent.emoji} onPick={pickFromStrip} onToggleFavorite={(e) => void recent.toggleFavorite(e)} />
      )}
      <span class="composer-buttons">
        <PhotoAttach t={t} photo={photo} />
        <button type="button" class="link" aria-expanded={later} onClick={() => setLater(!later)} data-testid="send-later-toggle">
          {sendLaterText(language, 'toggle')}
        </button>
        <button class="primary" type="submit" title={t('composer.sendtitle')} data-testid="composer-send">{t('composer.send')}</button>
      </span>
      {later && (
        <SendLaterMenu kernel={kernel} driver={sendLater} language={language} peer={peer} text={text} onClose={() => setLater(false)}
          onScheduled={(said) => {
            setText('');
            setLater(false);
            setNote(progress(said));
          }} />
      )}
      <p class="hint">
        <kbd>Enter</kbd> {t('composer.hintsend')} · <kbd>Shift+Enter</kbd> {t('composer.hintnewline')} · <kbd><ArrowUpIcon /><span class="visually-hidden">{threadText(language, 'key-up')}</span></kbd> {t('composer.hintrecall')}
        {draftSaved && text.trim() !== '' && <span data-testid="draft-saved"> · {t('chats.draft-saved')}</span>}
      </p>
      <MessageNote note={note} testId="composer-note" />
      {note.text !== '' && (extras.hint || extras.action) && (
        <p class="hint calm" data-testid="calm-extras">
          {extras.hint && t(extras.hint)}
          {extras.action === 'take-over' && <button type="button" class="link" onClick={takeOver}>{t('calm.take-over')}</button>}
          {extras.action === 'retry' && (
            <button type="button" class="link" onClick={() => void send(latest.current === '' ? lastFailed.current : undefined)}>{t('calm.retry')}</button>
          )}
        </p>
      )}
    </form>
  );
}
