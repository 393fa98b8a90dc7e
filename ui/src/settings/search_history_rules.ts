// The search history (`searchHistory`): searches that led somewhere, newest first, the same search
// in another case kept once (the later one, fixed if either was); at most 20 fixed and 50 others.
// Turning it off deletes every entry, fixed ones too.
export const MAX_FIXED = 20;
export const MAX_UNFIXED = 50;
const MAX_QUERY = 200;

export interface SearchEntry {
  query: string;
  at: number;
  fixed: boolean;
}
export interface SearchHistory {
  enabled: boolean;
  items: SearchEntry[];
}

export function readSearchHistory(prefs: unknown): SearchHistory {
  const stored = (prefs as { searchHistory?: { enabled?: unknown; items?: unknown } } | null)?.searchHistory;
  const items: SearchEntry[] = [];
  for (const raw of Array.isArray(stored?.items) ? stored.items : []) {
    const e = raw as Record<string, unknown> | null;
    if (!e || typeof e.query !== 'string' || typeof e.at !== 'number' || !Number.isFinite(e.at)) continue;
    items.push({ query: e.query, at: e.at, fixed: e.fixed === true });
  }
  return { enabled: stored?.enabled !== false, items: kept(items) };
}

// Merged ignoring case, newest first, within both caps.
function kept(items: readonly SearchEntry[]): SearchEntry[] {
  const byKey = new Map<string, SearchEntry>();
  for (const e of items) {
    const query = [...e.query.trim()].slice(0, MAX_QUERY).join('');
    if (query === '') continue;
    const key = query.toLocaleLowerCase();
    const held = byKey.get(key);
    const fixed = e.fixed || (held?.fixed ?? false);
    byKey.set(key, !held || e.at >= held.at ? { query, at: e.at, fixed } : { ...held, fixed });
  }
  const sorted = [...byKey.values()].sort((a, b) => b.at - a.at);
  const fixed = sorted.filter((e) => e.fixed).slice(0, MAX_FIXED);
  const others = sorted.filter((e) => !e.fixed).slice(0, MAX_UNFIXED);
  return sorted.filter((e) => fixed.includes(e) || others.includes(e));
}

// A search that was used; nothing is kept while the history is off.
export function remember(history: SearchHistory, query: string, at: number): SearchHistory {
  if (!history.enabled || query.trim() === '') return history;
  return { enabled: true, items: kept([{ query, at, fixed: false }, ...history.items]) };
}

export const setFixed = (history: SearchHistory, query: string, fixed: boolean): SearchHistory =>
  ({ ...history, items: history.items.map((e) => (e.query === query ? { ...e, fixed } : e)) });
export const forget = (history: SearchHistory, query: string): SearchHistory => ({ ...history, items: history.items.filter((e) => e.query !== query) });
export const turnOff = (): SearchHistory => ({ enabled: false, items: [] });
export const turnOn = (history: SearchHistory): SearchHistory => ({ ...history, enabled: true });
