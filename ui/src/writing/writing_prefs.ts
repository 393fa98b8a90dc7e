// The user's own writing aids as the kernel keeps them in the interface preferences, read once
// into typed lists: quick-reply templates (in their order) and the abbreviations that are on.
export interface QuickReply {
  id: string;
  label: string;
  text: string;
}

export interface Expansion {
  short: string;
  expansion: string;
}

export interface WritingPrefs {
  quickReplies: QuickReply[];
  expansions: Expansion[];
}

const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === 'object' && !Array.isArray(v) ? v as Record<string, unknown> : null);
const list = (v: unknown, key: string): unknown[] => {
  const inner = record(v)?.[key];
  return Array.isArray(inner) ? inner : [];
};

export function readWritingPrefs(prefs: unknown): WritingPrefs {
  const root = record(prefs);
  const quickReplies = list(root?.quickReplies, 'items').flatMap((item) => {
    const r = record(item);
    if (!r || typeof r.id !== 'string' || typeof r.label !== 'string' || typeof r.text !== 'string') return [];
    const label = r.label.trim();
    const text = r.text.trim();
    return label && text ? [{ id: r.id, label, text }] : [];
  });
  const expansions = list(root?.textExpand, 'list').flatMap((item) => {
    const r = record(item);
    if (!r || r.enabled === false || typeof r.short !== 'string' || typeof r.expansion !== 'string') return [];
    const short = r.short.trim();
    return [...short].length >= 2 && !/\s/.test(short) ? [{ short, expansion: r.expansion }] : [];
  });
  return { quickReplies, expansions };
}
