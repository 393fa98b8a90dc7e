// One group conversation: the head (back, the name that opens "About the group", the timer mark),
// the messages in the kernel's order and the composer. Photos show only as a mark.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ChatContact } from '../chats/contact_view';
import { formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import { AboutGroupSheet } from './about_group_sheet';
import { GroupComposer } from './group_composer';
import { groupInitial, shownMessages, systemLine } from './group_lines';
import { type NameBook, nameBook, senderName } from './group_names';
import type { GroupMessage } from './group_rows';
import type { GroupScreen, GroupScreenState } from './group_screen';
import { groupText, IMAGE_MARK } from './group_texts';
import { TimerMark } from './timer_mark';

function Line({ language, m, me, names }: { language: string; m: GroupMessage; me: string; names: NameBook }) {
  const time = formatTime(m.ts);
  if ('system' in m) {
    return <li class="notice" data-testid="group-system"><span role="note">{systemLine(language, m.system)} · {time}</span></li>;
  }
  const image = groupText(language, 'image');
  return (
    <li class={`bubble ${m.out ? 'out' : 'in'}`} data-testid="group-bubble">
      {m.out ? (
        <span class="visually-hidden">{groupText(language, 'you')}:</span>
      ) : (
        <span class="group-sender" data-testid="group-sender">{senderName(language, m.sender, me, names)}</span>
      )}
      {'text' in m ? <span class="text">{m.text}</span> : <span class="group-mark group-image" role="img" aria-label={image} title={image}>{IMAGE_MARK}</span>}
      <span class="meta">{time}</span>
    </li>
  );
}

export function GroupThread({ t, language, me, state, screen, contacts, blocked }: {
  t: Translate; language: string; me: string; state: GroupScreenState; screen: GroupScreen;
  contacts: readonly ChatContact[]; blocked: ReadonlySet<string>;
}) {
  const [about, setAbout] = useState(false);
  const row = state.openRow;
  const names = useMemo(() => nameBook(contacts), [contacts]);
  const messages = useMemo(() => shownMessages(state.thread ?? [], blocked), [state.thread, blocked]);
  const end = useRef<HTMLLIElement>(null);
  const newest = messages.at(-1)?.id;
  useEffect(() => end.current?.scrollIntoView({ block: 'end' }), [newest]);
  if (row === null) return null;

  return (
    <section class="chat-view" aria-label={groupText(language, 'thread-label', { name: row.name })} data-testid="group-thread">
      <header class="chat-head">
        <button class="link back" onClick={() => screen.close()} aria-label={groupText(language, 'close-group')} title={groupText(language, 'close-group')}
          data-testid="group-back">‹</button>
        <span class="avatar" aria-hidden="true">{groupInitial(row.name)}</span>
        <div class="chat-title">
          <h2><button class="link group-title" onClick={() => setAbout(true)} data-testid="group-name">{row.name}</button></h2>
        </div>
        {row.timerMs > 0 && <TimerMark language={language} />}
      </header>
      <ol class="thread" data-testid="group-messages">
        {state.thread !== null && messages.length === 0 && <li class="notice" data-testid="group-thread-empty">{groupText(language, 'empty')}</li>}
        {messages.map((m) => <Line key={m.id} language={language} m={m} me={me} names={names} />)}
        <li ref={end} aria-hidden="true" />
      </ol>
      <GroupComposer language={language} sendFailed={state.sendFailed} onSend={(text) => screen.send(text)} />
      {about && (
        <AboutGroupSheet t={t} language={language} me={me} row={row} contacts={contacts} names={names} actionFailed={state.actionFailed}
          screen={screen} onClose={() => setAbout(false)} />
      )}
    </section>
  );
}
