// A reminder about one message, set from its info sheet: in 1 hour, tomorrow at 9 or in a week.
// When it is due, kestrix notifies with the message; a set reminder shows its time and can be
// taken back.
import { useEffect, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { KernelFacade } from '../kernel/kernel_facade';
import { readReminders, type Reminder, reminderTimes } from './reminders';
import { reminderText } from './reminder_texts';

export function ReminderMark({ kernel, language, peer, messageId }: { kernel: KernelFacade; language: string; peer: string; messageId: string }) {
  const text = (key: Parameters<typeof reminderText>[1], values?: Record<string, string | number>) => reminderText(language, key, values);
  const [mine, setMine] = useState<Reminder | null | undefined>(undefined);
  const [note, setNote] = useState('');
  const read = () => kernel.reminderList().then(
    (answer) => setMine(readReminders(answer).find((r) => r.chatId === peer && r.msgId === messageId) ?? null), () => setMine(undefined));
  useEffect(() => {
    void read();
  }, [kernel, peer, messageId]);

  const add = async (at: number) => {
    const answer = (await kernel.reminderAdd(peer, messageId, at).catch(() => null)) as { ok?: unknown; error?: unknown } | null;
    setNote(answer?.ok === true ? '' : text(answer?.error === 'full' ? 'full' : 'failed'));
    await read();
  };
  const remove = async (id: string) => {
    const answer = (await kernel.reminderRemove(id).catch(() => null)) as { ok?: unknown } | null;
    setNote(answer?.ok === true ? '' : text('failed'));
    await read();
  };
  if (mine === undefined) return null;
  const now = new Date();
  return (
    <div class="reminder-mark" role="group" aria-label={text('title')} data-testid="reminder-mark">
      <strong>{text('title')}</strong>{' '}
      {mine ? (
        <>
          <span data-testid="reminder-set">{text('set', { when: `${formatDate(language, mine.dueAt, new Date(mine.dueAt).getFullYear() !== now.getFullYear())} ${formatTime(mine.dueAt)}` })}</span>{' '}
          <button class="link" onClick={() => void remove(mine.id)}>{text('remove')}</button>
        </>
      ) : reminderTimes(now).map(({ key, at }) => (
        <button key={key} class="link" onClick={() => void add(at)} data-testid={`reminder-${key}`}>{text(key)}</button>
      ))}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
