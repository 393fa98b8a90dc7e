// Messages marked to answer later, from every chat: all, due or not yet due, with their age; a
// mark opens its chat at the message or is removed. Marks are set from a message's info sheet.
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';
import { ageDays, isDue, readReplyMarks, type ReplyMarkChange, unmark } from './reply_later_rules';

type Tab = 'all' | 'due' | 'not-due';

export function ReplyLaterSection({ language, prefs, messages, nameOf, write, openMessage }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const marks = readReplyMarks(prefs);
  const [tab, setTab] = useState<Tab>('all');
  const [note, setNote] = useState('');
  const now = Date.now();
  const due = marks.filter((m) => isDue(m, now)).length;
  const shown = marks.filter((m) => tab === 'all' || isDue(m, now) === (tab === 'due')).sort((a, b) => a.markedAt - b.markedAt);
  const excerpt = (id: string) => messages.find((m) => m.id === id)?.text.slice(0, 80);

  const apply = async (change: ReplyMarkChange) => {
    if ('refused' in change) return setNote(text(change.refused));
    setNote((await write({ kind: 'replyDue', replyDue: { entries: change.entries } })) ? '' : text('failed'));
  };

  return (
    <div class="tool-section" data-testid="reply-later-section">
      <p>{text('later-count', { all: marks.length, due })}</p>
      <div class="tabs" role="group" aria-label={text('later')}>
        {(['all', 'due', 'not-due'] as const).map((id) => (
          <button key={id} aria-pressed={tab === id} onClick={() => setTab(id)}>{text(`tab-${id}`)}</button>
        ))}
      </div>
      {shown.length === 0 ? <p>{text('later-none')}</p> : (
        <ul class="tool-list">
          {shown.map((m) => (
            <li key={`${m.chatId} ${m.messageId}`} data-testid="later-row">
              <strong>{nameOf(m.chatId)}</strong>{excerpt(m.messageId) && <> · {excerpt(m.messageId)}</>}
              <span class="hint"> · {text('later-age', { n: ageDays(m, now) })} · {text(isDue(m, now) ? 'later-due' : 'later-not-due')}</span>
              <span class="row-actions">
                <button class="link" onClick={() => openMessage(m.chatId, m.messageId)}>{text('later-open')}</button>
                <button class="link" onClick={() => void apply(unmark(marks, m.chatId, m.messageId))}>{text('later-remove')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
