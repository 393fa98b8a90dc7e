// One conversation: its header, the thread (my messages on one side, theirs on the other, the
// chain's notices between them, my waiting messages at the end) and the composer.
import { useEffect, useRef, useState } from 'preact/hooks';
import { translateChainNotice } from '../i18n/chain_notices';
import { formatTime } from '../i18n/dates';
import { kernelErrorText } from '../i18n/kernel_errors';
import { CHAT_MESSAGES } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { timerText } from '../sheets/timer_sheet';
import { Composer } from './composer';
import { type ChatContact, displayName } from './contact_view';
import { type PendingRow, waitingReason } from './pending_rows';
import { HourglassIcon } from '../widgets/icons';

interface Message {
  id: string;
  out: boolean;
  ts: number;
  text: string;
  system: string | null;
}

function readMessages(list: unknown): Message[] {
  if (!Array.isArray(list)) return [];
  const out: Message[] = [];
  for (const item of list) {
    const m = item as Record<string, unknown> | null;
    if (!m || typeof m.id !== 'string' || typeof m.text !== 'string') continue;
    out.push({ id: m.id, out: m.out === true, ts: typeof m.ts === 'number' ? m.ts : 0, text: m.text, system: typeof m.system === 'string' ? m.system : null });
  }
  return out;
}

const HIGHLIGHT_MS = 2600;

export function ChatView({ kernel, t, contact, pending, netState, onionRouted, focusMessage, onBack, onAccept, onTimer }: {
  kernel: KernelFacade; t: Translate; contact: ChatContact; pending: PendingRow[]; netState: string | null; onionRouted: boolean;
  focusMessage: string | null; onBack(): void; onAccept(): void; onTimer(): void;
}) {
  const [highlight, setHighlight] = useState<string | null>(null);
  const [messages, setMessages] = useState<Message[]>([]);
  const end = useRef<HTMLLIElement>(null);
  const name = displayName(contact);

  useEffect(() => {
    let live = true;
    let reading = 0;
    const read = () => {
      const mine = ++reading;
      void kernel.listMessages(contact.id).then((list) => live && mine === reading && setMessages(readMessages(list)), () => {});
    };
    read();
    const off = [kernel.onMessage(read), kernel.onChanged(read)];
    return () => {
      live = false;
      off.forEach((f) => f());
    };
  }, [kernel, contact.id]);

  // The thread follows its end as messages and waiting rows come and go, unless a found message
  // is being shown.
  useEffect(() => {
    if (highlight === null) end.current?.scrollIntoView({ block: 'end' });
  }, [messages.length, pending.length]);

  // A message found elsewhere is brought to the middle and marked for a moment.
  useEffect(() => {
    if (!focusMessage || !messages.some((m) => m.id === focusMessage)) return;
    setHighlight(focusMessage);
    document.getElementById(`message-${focusMessage}`)?.scrollIntoView({ block: 'center' });
    const timer = window.setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [focusMessage, messages.length > 0]);

  return (
    <section class="chat-view" aria-label={t('chats.thread-aria', { name })} data-testid="chat-view">
      <header class="chat-head">
        <button class="link back" onClick={onBack}>{t('chats.back')}</button>
        <h2 data-testid="chat-name">{name}</h2>
        <button class="link timer" onClick={onTimer} title={t('chats.timer-title')} data-testid="chat-timer"
          aria-label={t(contact.timerSending ? 'chats.timer-aria-sending' : 'chats.timer-aria', { timer: timerText(t, contact.disappearMs) })}>
          <HourglassIcon /> {timerText(t, contact.disappearMs)}{contact.timerSending && ` · ${t('chats.timer-sending')}`}
        </button>
        <span class="shield">{t('chats.e2e')}</span>
        {contact.request && <button onClick={onAccept} data-testid="chat-accept">{t('chats.accept')}</button>}
      </header>
      <ol class="thread" data-testid="thread">
        {messages.length === 0 && pending.length === 0 && <li class="notice">{t('chats.threadempty')}</li>}
        {messages.map((m) =>
          m.system ? (
            <li key={m.id} class="notice" role="note">{translateChainNotice(t, m.text)} · {formatTime(m.ts)}</li>
          ) : (
            <li key={m.id} id={`message-${m.id}`} class={`bubble ${m.out ? 'out' : 'in'}${highlight === m.id ? ' found' : ''}`}>
              <span class="visually-hidden">{m.out ? t('chats.hit-you') : `${name}:`}</span>
              <span class="text">{m.text}</span>
              <span class="meta">{formatTime(m.ts)}{m.out && ` · ${t('msg.sent')}`}</span>
            </li>
          ),
        )}
        {pending.map((row) => (
          <li key={row.id} class="bubble out pending" data-testid="pending-row">
            <span class="text">{row.text}</span>
            {row.state === 'failed' ? (
              <span class="meta">
                {t('msg.failed')}
                {row.error && <FailureReason t={t} error={row.error} />}{' '}
                <button class="link" onClick={() => void kernel.retrySend(row.id).catch(() => {})}>{t('msg.retry')}</button>{' '}
                <button class="link" onClick={() => void kernel.discardSend(row.id).catch(() => {})}>{t('msg.discard')}</button>
              </span>
            ) : (
              <span class="meta">
                {t('msg.sending')} · {t(waitingReason(row, netState, onionRouted))}
                {row.state === 'queued' && (
                  <> <button class="link" onClick={() => void kernel.discardSend(row.id).catch(() => {})}>{t('msg.discard')}</button></>
                )}
              </span>
            )}
          </li>
        ))}
        <li ref={end} aria-hidden="true" />
      </ol>
      {contact.keyChanged ? (
        <div class="key-hold" role="status">
          <p>{t('chats.hold.text')}</p>
          <p class="hint">{t('chats.hold.hint')}</p>
        </div>
      ) : (
        <Composer kernel={kernel} t={t} peer={contact.id} name={name} offline={netState === 'offline'} />
      )}
    </section>
  );
}

// Why a message failed, in words: the kernel's reason translated, or the general text with the
// reason kept as an English detail.
function FailureReason({ t, error }: { t: Translate; error: string }) {
  const reason = kernelErrorText(t, error, { tables: [CHAT_MESSAGES] });
  return (
    <span class="reason" data-testid="pending-reason">
      {': '}{reason.text}
      {reason.detail && <> <span class="detail" lang="en">({reason.detail})</span></>}
    </span>
  );
}
