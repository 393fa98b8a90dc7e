// Marking one message to answer later, from its info sheet: in 1, 3, 7 or 14 days, or the mark
// taken off. The marks are listed in the chat tools.
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { toolsText } from './chat_tools_texts';
import { DUE_CHOICES, readReplyMarks, type ReplyMarkChange, markForReply, unmark } from './reply_later_rules';

export function ReplyLaterMark({ kernel, language, peer, messageId, prefs, onPrefsChanged }: {
  kernel: KernelFacade; language: string; peer: string; messageId: string; prefs: unknown; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const marks = readReplyMarks(prefs);
  const mark = marks.find((m) => m.chatId === peer && m.messageId === messageId);
  const [note, setNote] = useState('');
  const apply = async (change: ReplyMarkChange) => {
    if ('refused' in change) return setNote(text(change.refused));
    const answer = (await kernel.uiPrefsOp({ kind: 'replyDue', replyDue: { entries: change.entries } }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed'));
    setNote('');
    await onPrefsChanged();
  };
  return (
    <div class="reply-later-mark" role="group" aria-label={text('later')} data-testid="reply-later-mark">
      <strong>{text('later')}</strong>{' '}
      {DUE_CHOICES.map((days) => (
        <button key={days} class="link" aria-pressed={mark?.dueDays === days} onClick={() => void apply(markForReply(marks, peer, messageId, days, Date.now()))}
          data-testid={`later-${days}`}>
          {days === 1 ? text('later-in-one') : text('later-in', { n: days })}
        </button>
      ))}
      {mark && <button class="link" onClick={() => void apply(unmark(marks, peer, messageId))}>{text('later-remove')}</button>}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
