// One message: who wrote it (for screen readers), the quote it answers, its text with links, the
// meta line, its reactions and the buttons to react and to reply.
import { memo } from 'preact/compat';
import { formatDate, formatTime } from '../i18n/dates';
import { CheckIcon, HourglassIcon, SealIcon, StarIcon } from '../widgets/icons';
import { timeLeft } from './time_left';
import type { Translate } from '../i18n/texts';
import { LinkedText } from './linked_text';
import { infoText } from './message_info';
import type { Message } from './message_view';
import { ReactionPicker } from './reaction_picker';
import { quotedSender } from './reply_excerpt';
import { threadText } from './thread_texts';
import { starredText } from '../starred/starred_texts';

export interface BubbleContext {
  t: Translate;
  language: string;
  name: string;
  myId: string;
  contactId: string;
  onJump(id: string): void;
  onLink(href: string): void;
  onReact(message: Message, emoji: string, on: boolean): void;
  onReply(message: Message): void;
  onInfo(message: Message): void;
  onStar(message: Message, on: boolean): void;
}

export interface BubbleProps {
  m: Message;
  highlighted: boolean;
  // The message arrived while the chat was open (it locks in with a brief movement).
  fresh: boolean;
  // It is mine and was just sent (the seal shows for a moment before "Sent").
  sealing: boolean;
  // The quoted original is in the thread, so the quote can jump to it.
  quoteHeld: boolean;
  // The clock for the expiry countdown; give 0 to a message without one, so the tick leaves it be.
  now: number;
  starred: boolean;
  ctx: BubbleContext;
}

// Drawn again only when one of its props changes: the thread keeps unchanged messages as the same
// objects and the context stable, so an arrival or a tick redraws the bubbles it touches and not
// the whole history held.
export const Bubble = memo(BubbleDrawn);

function BubbleDrawn({ m, highlighted, fresh, sealing, quoteHeld, now, starred, ctx }: BubbleProps) {
  const { t, language } = ctx;
  const quote = m.reply;
  const who = quote ? quotedSender(quote.senderId, ctx.myId, ctx.contactId) : null;
  const quoteName = who === 'you' ? threadText(language, 'reply-you').toLowerCase() : who === 'contact' ? ctx.name : threadText(language, 'reply-unknown').toLowerCase();
  const quoteBody = quote && (
    <>
      <span class="quote-head">{threadText(language, 'reply-to', { name: quoteName })}</span>
      <span class="quote-text">{quote.excerpt || threadText(language, 'reply-no-text')}</span>
      {quote.truncated && <span class="visually-hidden">{threadText(language, 'reply-cut')}</span>}
    </>
  );
  return (
    <li id={`message-${m.id}`} class={`bubble ${m.out ? 'out' : 'in'}${highlighted ? ' found' : ''}${fresh ? ' lock-in' : ''}`} data-testid="bubble">
      <span class="visually-hidden">{m.out ? t('chats.hit-you') : `${ctx.name}:`}</span>
      {quote && (quoteHeld ? (
        <button class="quote" onClick={() => ctx.onJump(quote.id)} title={threadText(language, 'reply-jump')} data-testid="reply-quote">{quoteBody}</button>
      ) : (
        <span class="quote" data-testid="reply-quote">{quoteBody}</span>
      ))}
      <LinkedText text={m.text} onLink={ctx.onLink} />
      <span class="meta">
        {m.security !== null && (
          <span class={`sec-tag ${m.security}`} title={t(m.security === 'v2' ? 'chats.sec-v2-full' : 'chats.sec-weak')} data-testid="sec-tag">
            <SealIcon />{m.security === 'weak' && ` ${t('chats.sec-weak-tag')} ·`}{' '}
          </span>
        )}
        {m.expiresAt !== null && (() => {
          const when = t('chats.expires-sr', { when: `${formatDate(language, m.expiresAt)} ${formatTime(m.expiresAt)}` });
          return (
            <span class="expires" title={when} data-testid="expires">
              <HourglassIcon /> <span aria-hidden="true">{timeLeft(language, m.expiresAt, now)}</span>
              <span class="visually-hidden">{when}</span> ·{' '}
            </span>
          );
        })()}
        {formatTime(m.ts)}
        {m.edited && ` · ${threadText(language, 'edited').toLowerCase()}`}
        {m.out && (sealing ? (
          <span class="sealing" data-testid="sealing"> · <SealIcon /> {threadText(language, 'sealing')}</span>
        ) : (
          <span title={t('chats.sent-title')}> · <CheckIcon /> {t('msg.sent')}</span>
        ))}
      </span>
      {m.reactions.length > 0 && (
        <span class="reactions" data-testid="reactions">
          {m.reactions.map((r) => (
            <button key={r.emoji} class="reaction" aria-pressed={r.mine} data-testid="reaction"
              aria-label={`${r.emoji} ${r.count === 1 ? threadText(language, 'reaction-one') : threadText(language, 'reaction-many', { n: r.count })}`}
              onClick={() => ctx.onReact(m, r.emoji, !r.mine)}>
              {r.emoji} {r.count}
            </button>
          ))}
        </span>
      )}
      <span class="bubble-actions">
        <ReactionPicker language={language} reactions={m.reactions} onPick={(emoji, on) => ctx.onReact(m, emoji, on)} />
        {m.text !== '' && <button class="link" onClick={() => ctx.onReply(m)} data-testid="reply">{threadText(language, 'reply')}</button>}
        <button class="link star" aria-pressed={starred} onClick={() => ctx.onStar(m, !starred)} data-testid="star-toggle"
          aria-label={starredText(language, starred ? 'unstar' : 'star')}><StarIcon filled={starred} /></button>
        <button class="link" onClick={() => ctx.onInfo(m)} data-testid="info-open">{infoText(language, 'open')}</button>
      </span>
    </li>
  );
}
