// This chat's checklist as kept in the interface preferences (`chatTodo`): items of collapsed
// text cut to 200 characters, at most 50 per chat. Each change answers the chat's whole new list
// or why it was refused; the kernel normalises again when it stores it.
export const MAX_ITEMS = 50;
const MAX_TEXT = 200;

export interface ChecklistItem {
  id: string;
  text: string;
  done: boolean;
}

export type ChecklistChange = { items: ChecklistItem[] } | { refused: 'write-first' | 'list-full' };

const collapsed = (text: string) => [...text.replace(/\s+/gu, ' ').trim()].slice(0, MAX_TEXT).join('');

export function readChecklist(prefs: unknown, key: string): ChecklistItem[] {
  const byChat = (prefs as { chatTodo?: { items?: unknown } } | null)?.chatTodo?.items;
  const list = byChat && typeof byChat === 'object' ? (byChat as Record<string, unknown>)[key] : null;
  if (!Array.isArray(list)) return [];
  const out: ChecklistItem[] = [];
  for (const raw of list) {
    const item = raw as Record<string, unknown> | null;
    if (!item || typeof item.id !== 'string' || typeof item.text !== 'string' || out.some((o) => o.id === item.id)) continue;
    out.push({ id: item.id, text: item.text, done: item.done === true });
  }
  return out;
}

// Every chat's lists as stored, with this chat's replaced (or removed when it became empty).
export function storedChecklists(prefs: unknown, key: string, items: readonly ChecklistItem[]) {
  const byChat = (prefs as { chatTodo?: { items?: unknown } } | null)?.chatTodo?.items;
  const all: Record<string, unknown> = byChat && typeof byChat === 'object' && !Array.isArray(byChat) ? { ...byChat } : {};
  if (items.length > 0) all[key] = items;
  else delete all[key];
  return { items: all };
}

export function addItem(items: readonly ChecklistItem[], raw: string, id: string): ChecklistChange {
  const text = collapsed(raw);
  if (text === '') return { refused: 'write-first' };
  if (items.length >= MAX_ITEMS) return { refused: 'list-full' };
  return { items: [...items, { id, text, done: false }] };
}

export function editItem(items: readonly ChecklistItem[], id: string, raw: string): ChecklistChange {
  const text = collapsed(raw);
  if (text === '') return { refused: 'write-first' };
  return { items: items.map((i) => (i.id === id ? { ...i, text } : i)) };
}

export const toggleItem = (items: readonly ChecklistItem[], id: string): ChecklistChange =>
  ({ items: items.map((i) => (i.id === id ? { ...i, done: !i.done } : i)) });

export const removeItem = (items: readonly ChecklistItem[], id: string): ChecklistChange => ({ items: items.filter((i) => i.id !== id) });

export const clearDone = (items: readonly ChecklistItem[]): ChecklistChange => ({ items: items.filter((i) => !i.done) });

// Moves the item one place up (-1) or down (+1); at either end nothing moves.
export function moveItem(items: readonly ChecklistItem[], id: string, by: -1 | 1): ChecklistChange {
  const at = items.findIndex((i) => i.id === id);
  const to = at + by;
  if (at < 0 || to < 0 || to >= items.length) return { items: [...items] };
  const next = [...items];
  [next[at], next[to]] = [next[to], next[at]];
  return { items: next };
}
