// Labels for contacts, kept only on this device: make one with a name and a colour, rename or
// delete it (after a confirmation, which also takes it off every contact), and pick this
// contact's labels.
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { useToolChange } from './use_tool_change';
import { usePendingChoices } from './use_pending_choices';
import { toolsText } from './chat_tools_texts';
import {
  addLabel, deleteLabel, LABEL_COLOURS, type LabelChange, type LabelColour, type Labels, readLabels, renameLabel, setContactLabel,
} from './label_rules';

export function LabelsSection({ language, peer, name, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const store = readLabels(prefs);
  const mine = new Set(store.links[peer] ?? []);
  const [newName, setNewName] = useState('');
  const [colour, setColour] = useState<LabelColour>('gold');
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  const change = useToolChange(language, write);
  const ticked = usePendingChoices<boolean>();
  const apply = (c: LabelChange) => change.apply(c, (c: { store: Labels }) => ({ kind: 'contactLabels', contactLabels: c.store }));

  return (
    <div class="tool-section" data-testid="labels-section">
      <p class="hint">{text('labels-local')}</p>
      {store.labels.length === 0 && <p>{text('labels-none')}</p>}
      <ul class="tool-list">
        {store.labels.map((l) => (
          <li key={l.id} data-testid="label-row">
            {renaming?.id === l.id ? (
              <form onSubmit={(e) => (e.preventDefault(), void apply(renameLabel(store, l.id, renaming.name)).then((ok) => ok && setRenaming(null)))}>
                <input value={renaming.name} maxLength={60} aria-label={text('rename')} onInput={(e) => setRenaming({ id: l.id, name: e.currentTarget.value })} />
                <button type="submit">{text('save')}</button>
              </form>
            ) : (
              <label>
                <input type="checkbox" checked={ticked.shown(l.id, mine.has(l.id))} onChange={(e) => {
                  const on = e.currentTarget.checked;
                  void ticked.during(l.id, on, () => apply(setContactLabel(store, peer, l.id, on)));
                }}
                  data-testid="label-on" />
                <span class={`label-chip label-${l.color}`}>{l.name}</span>
                <span class="visually-hidden"> {text('label-for', { name })}</span>
              </label>
            )}
            <span class="row-actions">
              <button class="link" onClick={() => setRenaming({ id: l.id, name: l.name })}>{text('rename')}</button>
              {deleting === l.id ? (
                <button class="link danger" onClick={() => void apply(deleteLabel(store, l.id)).then(() => setDeleting(null))}>{text('label-delete-confirm')}</button>
              ) : (
                <button class="link" onClick={() => setDeleting(l.id)}>{text('delete')}</button>
              )}
            </span>
          </li>
        ))}
      </ul>
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void apply(addLabel(store, newName, colour, crypto.randomUUID())).then((ok) => ok && setNewName('')))}>
        <input value={newName} maxLength={60} aria-label={text('label-new')} placeholder={text('label-new')} onInput={(e) => setNewName(e.currentTarget.value)}
          data-testid="label-name" />
        <select value={colour} aria-label={text('label-colour')} onChange={(e) => setColour(e.currentTarget.value as LabelColour)}>
          {LABEL_COLOURS.map((c) => <option key={c} value={c}>{text(`colour-${c}`)}</option>)}
        </select>
        <button type="submit" data-testid="label-add">{text('add')}</button>
      </form>
      <p class="error" role="status" data-testid="labels-note">{change.note}</p>
    </div>
  );
}
