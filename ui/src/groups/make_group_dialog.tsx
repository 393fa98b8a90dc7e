// "Make a group": a name and the contacts to include. The maker becomes the admin; on success the
// frame opens the new group (see GroupScreen.create) and this dialog goes.
import { useMemo, useRef, useState } from 'preact/hooks';
import { type ChatContact, displayName } from '../chats/contact_view';
import { failure, MessageNote, type Note, noNote, progress } from '../widgets/message_note';
import { Sheet } from '../widgets/sheet';
import type { ActionResult } from './group_client';
import { MAX_NAME } from './group_rows';
import { countText, groupText } from './group_texts';
import { canMake, groupMaker, toggleChosen } from './make_group_form';

export function MakeGroupDialog({ language, contacts, me, onMake, onClose }: {
  language: string; contacts: readonly ChatContact[]; me: string;
  onMake(name: string, members: readonly string[]): Promise<ActionResult>; onClose(): void;
}) {
  const text = (key: Parameters<typeof groupText>[1]) => groupText(language, key);
  const [name, setName] = useState('');
  const [chosen, setChosen] = useState<readonly string[]>([]);
  const [note, setNote] = useState<Note>(noNote);
  // One maker for the dialog's life: a new one on each drawing would forget a run under way.
  const latestMake = useRef(onMake);
  latestMake.current = onMake;
  const make = useMemo(() => groupMaker((n, members) => latestMake.current(n, members)), []);
  const choices = contacts.filter((c) => c.id !== me);

  const submit = async () => {
    const outcome = await make(name, chosen, () => setNote(progress(text('making'))));
    if (outcome === 'made') onClose();
    else if (outcome !== 'busy') setNote(failure(text(outcome)));
  };

  const tick = (e: Event & { currentTarget: HTMLInputElement }, id: string) => {
    const box = e.currentTarget;
    const next = toggleChosen(chosen, id, box.checked);
    // A refused tick draws nothing new, so the box is put back by hand.
    if (next === chosen) box.checked = chosen.includes(id);
    setChosen(next);
  };

  return (
    <Sheet title={text('make-title')} onClose={onClose} testId="make-group-dialog" focus="#make-group-name">
      <p>{text('make-lead')}</p>
      <form onSubmit={(e) => (e.preventDefault(), void submit())}>
        <div class="field">
          <label for="make-group-name">{text('name-label')}</label>
          <input id="make-group-name" value={name} maxLength={MAX_NAME} placeholder={text('name-placeholder')} autocomplete="off"
            onInput={(e) => setName(e.currentTarget.value)} data-testid="make-group-name" />
        </div>
        <MessageNote note={note} testId="make-group-note" />
        <fieldset class="group-choices" aria-describedby="make-group-count">
          <legend>{text('choose-members')}</legend>
          {choices.length === 0 ? (
            <p class="hint" data-testid="make-group-no-contacts">{text('no-contacts')}</p>
          ) : (
            <ul>
              {choices.map((c) => (
                <li key={c.id}>
                  <label class="check">
                    <input type="checkbox" checked={chosen.includes(c.id)} onChange={(e) => tick(e, c.id)} data-testid="make-group-member" value={c.id} />
                    {displayName(c)}
                  </label>
                </li>
              ))}
            </ul>
          )}
          <p class="hint" id="make-group-count" data-testid="make-group-count">{countText(language, 'chosen-one', 'chosen', chosen.length)}</p>
        </fieldset>
        <div class="actions">
          <button type="button" onClick={onClose} data-testid="make-group-cancel">{text('cancel')}</button>
          <button class="primary" type="submit" disabled={!canMake(name, chosen)} data-testid="make-group-submit">{text('make-submit')}</button>
        </div>
      </form>
    </Sheet>
  );
}
