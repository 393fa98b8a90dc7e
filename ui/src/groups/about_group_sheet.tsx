// "About the group": the name (the admin may change it), the members in the group's order, the
// admin's controls to remove and add them, the message timer, and leaving (asked once more first).
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ChatContact } from '../chats/contact_view';
import type { Translate } from '../i18n/texts';
import { timerText } from '../sheets/timer_sheet';
import { failure, MessageNote, noNote } from '../widgets/message_note';
import { Sheet } from '../widgets/sheet';
import { aboutView } from './about_group_view';
import { memberName, type NameBook } from './group_names';
import { type GroupRow, MAX_NAME } from './group_rows';
import type { GroupScreen, RenameOutcome } from './group_screen';
import { countText, groupText, type GroupTextKey } from './group_texts';

const TIMER_CHOICES: ReadonlyArray<readonly [number, GroupTextKey]> = [
  [0, 'timer-off'],
  [3_600_000, 'timer-hour'],
  [86_400_000, 'timer-day'],
  [604_800_000, 'timer-week'],
];

function RenameForm({ language, name, onRename }: { language: string; name: string; onRename(typed: string): Promise<RenameOutcome> }) {
  const text = (key: GroupTextKey) => groupText(language, key);
  // null while untouched: the field shows the group's name, and follows it when it changes.
  const [draft, setDraft] = useState<string | null>(null);
  const [wrong, setWrong] = useState(false);
  // A second press while the first is on its way would change the group twice.
  const running = useRef(false);
  useEffect(() => setDraft(null), [name]);

  const submit = async () => {
    if (running.current) return;
    running.current = true;
    try {
      setWrong((await onRename(draft ?? name)) === 'name-wrong');
    } finally {
      running.current = false;
    }
  };

  return (
    <form class="field" onSubmit={(e) => (e.preventDefault(), void submit())}>
      <label for="group-rename-name">{text('name-label')}</label>
      <div class="group-rename">
        <input id="group-rename-name" value={draft ?? name} maxLength={MAX_NAME} autocomplete="off" data-testid="group-rename-name"
          onInput={(e) => {
            setDraft(e.currentTarget.value);
            setWrong(false);
          }} />
        <button type="submit" data-testid="group-rename">{text('rename')}</button>
      </div>
      <MessageNote note={wrong ? failure(text('name-wrong')) : noNote} testId="group-rename-note" />
    </form>
  );
}

export function AboutGroupSheet({ t, language, me, row, contacts, names, actionFailed, screen, onClose }: {
  t: Translate; language: string; me: string; row: GroupRow; contacts: readonly ChatContact[]; names: NameBook;
  actionFailed: boolean; screen: GroupScreen; onClose(): void;
}) {
  const text = (key: GroupTextKey) => groupText(language, key);
  const [leaving, setLeaving] = useState(false);
  // The button pressed goes as the question comes and as it goes: the focus moves to what replaced
  // it, the question's safe answer first.
  const leaveArea = useRef<HTMLDivElement>(null);
  const asked = useRef(false);
  useEffect(() => {
    if (leaving) leaveArea.current?.querySelector<HTMLElement>('[data-testid="group-leave-cancel"]')?.focus();
    else if (asked.current) leaveArea.current?.querySelector<HTMLElement>('[data-testid="group-leave"]')?.focus();
    asked.current = leaving;
  }, [leaving]);
  const view = aboutView(row, me, contacts.map((c) => c.id));
  const nameOf = (id: string) => memberName(language, id, me, names);
  // Another member's app may have set a time this sheet does not offer; it is shown as it is.
  const unlisted = TIMER_CHOICES.some(([ms]) => ms === row.timerMs) ? null : row.timerMs;

  return (
    <Sheet title={text('about-title')} closeLabel={text('close')} onClose={onClose} testId="about-group-sheet">
      <h3 data-testid="about-group-name">{row.name}</h3>
      {view.isAdmin && <RenameForm language={language} name={row.name} onRename={(typed) => screen.rename(typed)} />}
      <p data-testid="about-group-count">{countText(language, 'members-one', 'members', row.members.length)}</p>
      {!view.isAdmin && <p class="hint" data-testid="about-group-only-admin">{text('only-admin')}</p>}
      <ul class="group-member-list">
        {view.members.map((m, i) => (
          <li key={m.id} data-testid="group-member-entry">
            <span id={`group-member-${i}`}>{nameOf(m.id)}</span>
            {m.admin && <span class="tag" data-testid="group-member-admin">{text('admin')}</span>}
            {m.removable && (
              <button class="link" aria-describedby={`group-member-${i}`} onClick={() => void screen.removeMember(m.id)} data-testid="group-member-remove">
                {text('remove')}
              </button>
            )}
          </li>
        ))}
      </ul>
      {view.addable.length > 0 && (
        <div class="field">
          <label for="group-add-member">{text('add-member')}</label>
          <select id="group-add-member" value="" data-testid="group-add-member"
            onChange={(e) => {
              const id = e.currentTarget.value;
              e.currentTarget.value = '';
              if (id !== '') void screen.addMember(id);
            }}>
            <option value="">{text('choose-contact')}</option>
            {view.addable.map((id) => <option key={id} value={id}>{nameOf(id)}</option>)}
          </select>
        </div>
      )}
      {view.full && <p class="hint" data-testid="about-group-full">{text('full')}</p>}
      <div class="field">
        <label for="group-timer">{text('timer')}</label>
        <select id="group-timer" value={String(row.timerMs)} disabled={!view.isAdmin} data-testid="group-timer"
          onChange={(e) => void screen.setTimer(Number(e.currentTarget.value))}>
          {TIMER_CHOICES.map(([ms, key]) => <option key={ms} value={String(ms)}>{text(key)}</option>)}
          {unlisted !== null && <option value={String(unlisted)}>{timerText(t, unlisted)}</option>}
        </select>
      </div>
      <div ref={leaveArea}>
        {leaving ? (
          <div class="group-leave-ask" role="group" aria-labelledby="group-leave-question">
            <p id="group-leave-question">{text('leave-ask')}</p>
            <div class="actions">
              <button onClick={() => setLeaving(false)} data-testid="group-leave-cancel">{text('close')}</button>
              <button class="primary" onClick={() => void screen.leave()} data-testid="group-leave-confirm">{text('leave')}</button>
            </div>
          </div>
        ) : (
          <div class="actions">
            <button onClick={() => setLeaving(true)} data-testid="group-leave">{text('leave')}</button>
          </div>
        )}
      </div>
      <MessageNote note={actionFailed ? failure(text('change-failed')) : noNote} testId="about-group-note" />
    </Sheet>
  );
}
