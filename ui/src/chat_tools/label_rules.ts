// Contact labels (`contactLabels`): up to 30 labels with a collapsed name of at most 24
// characters, unique ignoring case, and one of eight colours; a contact carries at most 10.
// Each change answers the whole new store or why it was refused.
export const LABEL_COLOURS = ['gold', 'blue', 'green', 'red', 'purple', 'orange', 'teal', 'gray'] as const;
export type LabelColour = (typeof LABEL_COLOURS)[number];
export const MAX_LABELS = 30;
export const MAX_PER_CONTACT = 10;
const MAX_NAME = 24;

export interface Label {
  id: string;
  name: string;
  color: LabelColour;
}
export interface Labels {
  labels: Label[];
  links: Record<string, string[]>;
}
export type LabelRefusal = 'label-empty' | 'label-long' | 'label-taken' | 'labels-full' | 'labels-per-contact';
export type LabelChange = { store: Labels } | { refused: LabelRefusal };

const isColour = (v: unknown): v is LabelColour => typeof v === 'string' && (LABEL_COLOURS as readonly string[]).includes(v);
const collapsed = (text: string) => text.replace(/\s+/gu, ' ').trim();

export function readLabels(prefs: unknown): Labels {
  const stored = (prefs as { contactLabels?: { labels?: unknown; links?: unknown } } | null)?.contactLabels;
  const labels: Label[] = [];
  for (const raw of Array.isArray(stored?.labels) ? stored.labels : []) {
    const l = raw as Record<string, unknown> | null;
    if (!l || typeof l.id !== 'string' || typeof l.name !== 'string' || labels.some((o) => o.id === l.id)) continue;
    labels.push({ id: l.id, name: l.name, color: isColour(l.color) ? l.color : 'gold' });
  }
  const links: Record<string, string[]> = {};
  if (stored?.links && typeof stored.links === 'object' && !Array.isArray(stored.links)) {
    for (const [contact, ids] of Object.entries(stored.links)) {
      if (Array.isArray(ids)) links[contact] = ids.filter((id): id is string => typeof id === 'string' && labels.some((l) => l.id === id));
    }
  }
  return { labels, links };
}

function checkName(store: Labels, raw: string, except: string | null): LabelRefusal | string {
  const name = collapsed(raw);
  const n = [...name].length;
  if (n === 0) return 'label-empty';
  if (n > MAX_NAME) return 'label-long';
  const key = name.toLocaleLowerCase();
  if (store.labels.some((l) => l.id !== except && l.name.toLocaleLowerCase() === key)) return 'label-taken';
  return name;
}
const refusal = (v: string): v is LabelRefusal => ['label-empty', 'label-long', 'label-taken'].includes(v);

export function addLabel(store: Labels, raw: string, color: LabelColour, id: string): LabelChange {
  const name = checkName(store, raw, null);
  if (refusal(name)) return { refused: name };
  if (store.labels.length >= MAX_LABELS) return { refused: 'labels-full' };
  return { store: { labels: [...store.labels, { id, name, color }], links: store.links } };
}

export function renameLabel(store: Labels, id: string, raw: string): LabelChange {
  const name = checkName(store, raw, id);
  if (refusal(name)) return { refused: name };
  return { store: { labels: store.labels.map((l) => (l.id === id ? { ...l, name } : l)), links: store.links } };
}

// Deleting a label takes it off every contact too.
export function deleteLabel(store: Labels, id: string): LabelChange {
  const links: Record<string, string[]> = {};
  for (const [contact, ids] of Object.entries(store.links)) {
    const kept = ids.filter((l) => l !== id);
    if (kept.length > 0) links[contact] = kept;
  }
  return { store: { labels: store.labels.filter((l) => l.id !== id), links } };
}

export function setContactLabel(store: Labels, contact: string, id: string, on: boolean): LabelChange {
  const current = store.links[contact] ?? [];
  if (on && !current.includes(id) && current.length >= MAX_PER_CONTACT) return { refused: 'labels-per-contact' };
  const next = on ? (current.includes(id) ? current : [...current, id]) : current.filter((l) => l !== id);
  const links = { ...store.links };
  if (next.length > 0) links[contact] = next;
  else delete links[contact];
  return { store: { labels: store.labels, links } };
}
