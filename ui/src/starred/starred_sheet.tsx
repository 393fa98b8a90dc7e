// The starred messages of every chat, newest star first: each opens its chat at the message or
// loses its star.
import { useEffect, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import { readStarred, type Starred } from './starred_list';
import { starredText } from './starred_texts';

export function StarredSheet({ kernel, t, language, nameOf, onOpen, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; nameOf(id: string): string; onOpen(peer: string, messageId: string): void; onClose(): void;
}) {
  const text = (key: Parameters<typeof starredText>[1]) => starredText(language, key);
  const [list, setList] = useState<Starred[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [note, setNote] = useState('');
  const read = () => kernel.listStarred().then((l) => (setList(readStarred(l)), setFailed(false)), () => setFailed(true));
  useEffect(() => {
    void read();
  }, [kernel]);
  const unstar = async (s: Starred) => {
    const answer = (await kernel.setStarred(s.chatId, s.messageId, false).catch(() => null)) as { ok?: unknown } | null;
    setNote(answer?.ok === true ? '' : text('failed'));
    await read();
  };
  const year = new Date().getFullYear();
  return (
    <Sheet title={text('title')} closeLabel={t('sheet.close')} onClose={onClose} testId="starred-sheet">
      {failed ? <p class="error" role="alert">{text('unreadable')}</p> : list === null ? null : list.length === 0 ? <p>{text('none')}</p> : (
        <ul class="tool-list">
          {list.map((s) => (
            <li key={`${s.chatId} ${s.messageId}`} data-testid="starred-row">
              <strong>{s.chatName || nameOf(s.chatId)}</strong>
              <span>{s.deleted ? <em>{text('deleted')}</em> : s.excerpt}</span>
              <small class="hint">{formatDate(language, s.at, new Date(s.at).getFullYear() !== year)} {formatTime(s.at)}</small>
              <span class="row-actions">
                {!s.deleted && <button class="link" onClick={() => (onClose(), onOpen(s.chatId, s.messageId))} data-testid="starred-open">{text('go-to')}</button>}
                <button class="link" onClick={() => void unstar(s)}>{text('remove')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <p class="error" role="status">{note}</p>
    </Sheet>
  );
}
