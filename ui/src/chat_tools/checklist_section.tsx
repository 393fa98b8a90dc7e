// This chat's checklist: add, tick off, edit, move (Alt with an arrow key), remove, and clear the
// ticked items after a confirmation.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { useToolChange } from './use_tool_change';
import { usePendingChoices } from './use_pending_choices';
import { toolsText } from './chat_tools_texts';
import {
  addItem, type ChecklistChange, type ChecklistItem, clearDone, editItem, moveItem, readChecklist, removeItem, storedChecklists, toggleItem,
} from './checklist_rules';

export function ChecklistSection({ language, peer, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const items = useMemo(() => readChecklist(prefs, peer), [prefs, peer]);
  // The list as the last accepted change left it: a second Alt+Arrow pressed before the first
  // write came back moves on from there, not from the list drawn before it.
  const latest = useRef(items);
  useEffect(() => {
    latest.current = items;
  }, [items]);
  const [draft, setDraft] = useState('');
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [clearing, setClearing] = useState(false);
  const done = items.filter((i) => i.done).length;

  const change = useToolChange(language, write);
  const ticked = usePendingChoices<boolean>();
  const apply = (c: ChecklistChange) => {
    if ('items' in c) latest.current = c.items;
    return change.apply(c, (accepted: { items: ChecklistItem[] }) => ({ kind: 'chatTodo', chatTodo: storedChecklists(prefs, peer, accepted.items) }));
  };
  const onKey = (e: KeyboardEvent, id: string) => {
    if (!e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
    e.preventDefault();
    const target = e.currentTarget as HTMLElement;
    void apply(moveItem(latest.current, id, e.key === 'ArrowUp' ? -1 : 1)).then(() => requestAnimationFrame(() => target.focus()));
  };

  return (
    <div class="tool-section" data-testid="checklist-section">
      <p>{items.length === 0 ? text('checklist-none') : text('checklist-count', { open: items.length - done, done })}</p>
      <ul class="tool-list">
        {items.map((item, at) => (
          <li key={item.id} data-testid="checklist-item">
            {editing?.id === item.id ? (
              <form onSubmit={(e) => (e.preventDefault(), void apply(editItem(items, item.id, editing.text)).then((ok) => ok && setEditing(null)))}>
                <input value={editing.text} maxLength={400} aria-label={text('checklist-edit')} onInput={(e) => setEditing({ id: item.id, text: e.currentTarget.value })} />
                <button type="submit">{text('save')}</button>
              </form>
            ) : (
              <label>
                <input type="checkbox" checked={ticked.shown(item.id, item.done)}
                  onChange={() => void ticked.during(item.id, !item.done, () => apply(toggleItem(items, item.id)))} onKeyDown={(e) => onKey(e, item.id)}
                  aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown" data-testid="checklist-done" />
                {item.done ? <s>{item.text}</s> : item.text}
              </label>
            )}
            <span class="row-actions">
              <button class="link" onClick={() => setEditing({ id: item.id, text: item.text })}>{text('checklist-edit')}</button>
              <button class="link" disabled={at === 0} onClick={() => void apply(moveItem(items, item.id, -1))}>{text('move-up')}</button>
              <button class="link" disabled={at === items.length - 1} onClick={() => void apply(moveItem(items, item.id, 1))}>{text('move-down')}</button>
              <button class="link" onClick={() => void apply(removeItem(items, item.id))}>{text('remove')}</button>
            </span>
          </li>
        ))}
      </ul>
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void apply(addItem(items, draft, crypto.randomUUID())).then((ok) => ok && setDraft('')))}>
        <input value={draft} maxLength={400} aria-label={text('checklist-new')} placeholder={text('checklist-new')} onInput={(e) => setDraft(e.currentTarget.value)}
          data-testid="checklist-input" />
        <button type="submit" data-testid="checklist-add">{text('add')}</button>
      </form>
      {done > 0 && (clearing ? (
        <button class="danger" onClick={() => void apply(clearDone(items)).then(() => setClearing(false))} data-testid="checklist-clear-confirm">
          {text('checklist-clear-confirm')}
        </button>
      ) : (
        <button onClick={() => setClearing(true)}>{text('checklist-clear')}</button>
      ))}
      <p class="error" role="status">{change.note}</p>
    </div>
  );
}
