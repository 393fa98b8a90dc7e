// The composer's "send later": three times, each disabled with its reason, and this chat's
// waiting messages with their state and "cancel". Choosing a time schedules the text and clears
// the box.
import { useEffect, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { KernelFacade } from '../kernel/kernel_facade';
import type { SendLaterDriver } from './send_later_driver';
import { readScheduled, type ScheduledItem, sendLaterTimes, whyNot } from './send_later_items';
import { sendLaterText } from './send_later_texts';

export function SendLaterMenu({ kernel, driver, language, peer, text, onScheduled, onClose }: {
  kernel: KernelFacade; driver: SendLaterDriver | null; language: string; peer: string; text: string;
  onScheduled(note: string): void; onClose(): void;
}) {
  const say = (key: Parameters<typeof sendLaterText>[1], values?: Record<string, string | number>) => sendLaterText(language, key, values);
  const [items, setItems] = useState<ScheduledItem[] | null>(null);
  const [, redraw] = useState(0);
  const [note, setNote] = useState('');
  const read = () => kernel.sendLaterList().then((list) => setItems(readScheduled(list)), () => setItems([]));
  useEffect(() => {
    void read();
    return driver?.subscribe(() => redraw((n) => n + 1));
  }, [kernel, driver]);

  const now = new Date();
  const waiting = items ?? [];
  const mine = waiting.filter((i) => i.chatId === peer).sort((a, b) => a.atMs - b.atMs);
  const when = (at: number) => `${formatDate(language, at, new Date(at).getFullYear() !== now.getFullYear())} ${formatTime(at)}`;
  const schedule = async (at: number) => {
    const answer = (await kernel.sendLaterAdd(peer, text.trim(), at).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(say('refused'));
    onScheduled(say('scheduled', { when: when(at) }));
  };
  const cancel = async (id: string) => {
    await kernel.sendLaterCancel(id).catch(() => null);
    await read();
  };

  return (
    <div class="send-later-menu" role="dialog" aria-label={say('menu')} data-testid="send-later-menu"
      onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), onClose())}>
      <ul class="tool-list">
        {sendLaterTimes(now).map(({ key, at }) => {
          const why = items === null ? null : whyNot(text, at, now.getTime(), waiting.length);
          return (
            <li key={key}>
              <button type="button" aria-disabled={why !== null} onClick={() => why === null && void schedule(at)} data-testid={`send-later-${key}`}>
                {say(key)}
              </button>
              {why && <small class="hint" data-testid={`send-later-${key}-why`}> {say(why)}</small>}
            </li>
          );
        })}
      </ul>
      <h4>{say('waiting')}</h4>
      {mine.length === 0 ? <p>{say('none')}</p> : (
        <ul class="tool-list" data-testid="send-later-waiting">
          {mine.map((i) => {
            const state = driver?.stateOf(i.id) ?? null;
            return (
              <li key={i.id} data-testid="send-later-item">
                <span>{i.text}</span> <small>{say('at', { when: when(i.atMs) })}</small>
                {state ? <small> · {say(state)}</small> : i.failed ? <small> · {say('failed')}</small> : i.claimedAt !== null && <small> · {say('interrupted')}</small>}
                {state === null && <button type="button" class="link" onClick={() => void cancel(i.id)}>{say('cancel')}</button>}
              </li>
            );
          })}
        </ul>
      )}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
