// Keyword alerts (`keywords`): words of 1 to 64 characters, unique ignoring case, at most 200,
// each on or off and for all chats or a few. Each change answers the whole new list or why not.
export const MAX_KEYWORDS = 200;
const MAX_WORD = 64;

export interface Keyword {
  id: string;
  word: string;
  active: boolean;
  chatIds: string[];
}
export type KeywordRefusal = 'word-empty' | 'word-long' | 'word-taken' | 'words-full';
export type KeywordChange = { list: Keyword[] } | { refused: KeywordRefusal };

export function readKeywords(prefs: unknown): Keyword[] {
  const list = (prefs as { keywords?: { list?: unknown } } | null)?.keywords?.list;
  const out: Keyword[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const k = raw as Record<string, unknown> | null;
    if (!k || typeof k.id !== 'string' || typeof k.word !== 'string' || out.some((o) => o.id === k.id)) continue;
    const chatIds = Array.isArray(k.chatIds) ? k.chatIds.filter((c): c is string => typeof c === 'string') : [];
    out.push({ id: k.id, word: k.word, active: k.active !== false, chatIds });
  }
  return out;
}

function checkWord(list: readonly Keyword[], raw: string, except: string | null): KeywordRefusal | string {
  const word = raw.trim();
  const n = [...word].length;
  if (n === 0) return 'word-empty';
  if (n > MAX_WORD) return 'word-long';
  if (list.some((k) => k.id !== except && k.word.toLocaleLowerCase() === word.toLocaleLowerCase())) return 'word-taken';
  return word;
}
const isRefusal = (v: string): v is KeywordRefusal => v === 'word-empty' || v === 'word-long' || v === 'word-taken';

export function addKeyword(list: readonly Keyword[], raw: string, id: string): KeywordChange {
  const word = checkWord(list, raw, null);
  if (isRefusal(word)) return { refused: word };
  if (list.length >= MAX_KEYWORDS) return { refused: 'words-full' };
  return { list: [...list, { id, word, active: true, chatIds: [] }] };
}

export function renameKeyword(list: readonly Keyword[], id: string, raw: string): KeywordChange {
  const word = checkWord(list, raw, id);
  if (isRefusal(word)) return { refused: word };
  return { list: list.map((k) => (k.id === id ? { ...k, word } : k)) };
}

export const toggleKeyword = (list: readonly Keyword[], id: string): KeywordChange => ({ list: list.map((k) => (k.id === id ? { ...k, active: !k.active } : k)) });
export const removeKeyword = (list: readonly Keyword[], id: string): KeywordChange => ({ list: list.filter((k) => k.id !== id) });
