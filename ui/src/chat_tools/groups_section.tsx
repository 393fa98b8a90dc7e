// Contact groups, kept only on this device: make, rename and delete them, put this contact in or
// take it out, and see and thin out a group's members. The chat list can show one group only.
import { useState } from 'preact/hooks';
import { type ContactGroup, readContactGroups } from '../chats/contact_groups';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';
import { usePendingChoices } from './use_pending_choices';
import { addGroup, deleteGroup, type GroupChange, renameGroup, setMember, storedGroups } from './group_rules';

export function GroupsSection({ language, peer, name, nameOf, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const groups = readContactGroups(prefs);
  const [newName, setNewName] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const [note, setNote] = useState('');
  const ticked = usePendingChoices<boolean>();

  const apply = async (change: GroupChange) => {
    if ('refused' in change) return setNote(text(change.refused)), false;
    setNote('');
    const kept = await write({ kind: 'contactGroups', contactGroups: storedGroups(change.groups) });
    if (!kept) setNote(text('failed'));
    return kept;
  };
  const row = (g: ContactGroup) => (
    <li key={g.id} class="group-row" data-testid="group-row">
      {renaming?.id === g.id ? (
        <form onSubmit={(e) => (e.preventDefault(), void apply(renameGroup(groups, g.id, renaming.name)).then((ok) => ok && setRenaming(null)))}>
          <input value={renaming.name} maxLength={60} aria-label={text('groups-rename')} onInput={(e) => setRenaming({ id: g.id, name: e.currentTarget.value })} />
          <button type="submit">{text('groups-save')}</button>
        </form>
      ) : (
        <label>
          <input type="checkbox" checked={ticked.shown(g.id, g.members.has(peer))} data-testid="group-member"
            onChange={(e) => {
              const on = e.currentTarget.checked;
              void ticked.during(g.id, on, () => apply(setMember(groups, g.id, peer, on)));
            }} />
          {g.name} <small>({g.members.size})</small>
          <span class="visually-hidden"> {text('groups-in', { name })}</span>
        </label>
      )}
      <span class="row-actions">
        <button class="link" onClick={() => setRenaming({ id: g.id, name: g.name })}>{text('groups-rename')}</button>
        <button class="link" aria-expanded={shown === g.id} onClick={() => setShown(shown === g.id ? null : g.id)}>{text('groups-members')}</button>
        {deleting === g.id ? (
          <button class="link danger" onClick={() => void apply(deleteGroup(groups, g.id)).then(() => setDeleting(null))} data-testid="group-delete-confirm">
            {text('groups-delete-confirm')}
          </button>
        ) : (
          <button class="link" onClick={() => setDeleting(g.id)}>{text('groups-delete')}</button>
        )}
      </span>
      {shown === g.id && (
        <ul class="group-members">
          {[...g.members].map((m) => (
            <li key={m}>
              {nameOf(m)}{' '}
              <button class="link" onClick={() => void apply(setMember(groups, g.id, m, false))}>
                {text('groups-remove-member', { name: nameOf(m) })}
              </button>
            </li>
          ))}
        </ul>
      )}
    </li>
  );

  return (
    <div class="tool-section" data-testid="groups-section">
      <p class="hint">{text('groups-local')}</p>
      {groups.length === 0 ? <p>{text('groups-none')}</p> : <ul class="groups">{groups.map(row)}</ul>}
      <form class="group-new" onSubmit={(e) => (e.preventDefault(), void apply(addGroup(groups, newName, crypto.randomUUID())).then((ok) => ok && setNewName('')))}>
        <input value={newName} maxLength={60} aria-label={text('groups-new')} placeholder={text('groups-new')} data-testid="group-new-name"
          onInput={(e) => setNewName(e.currentTarget.value)} />
        <button type="submit" data-testid="group-add">{text('groups-add')}</button>
      </form>
      <p class="error" role="status" data-testid="group-note">{note}</p>
    </div>
  );
}
