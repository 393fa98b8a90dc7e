// The reading list (`readLater`): links kept "for later", one entry per address (at most 2 000
// characters, http or https with a host), a title of at most 80 characters, read or unread, at
// most 300. Each change answers the whole new list or why it was refused.
export const MAX_LINKS = 300;
const MAX_URL = 2000;
const MAX_TITLE = 80;

export interface ReadLaterLink {
  url: string;
  chatId: string | null;
  messageId: string | null;
  title: string;
  addedAt: number;
  read: boolean;
}

export type ReadingChange = { links: ReadLaterLink[] } | { refused: 'reading-bad' | 'reading-full' };

export function validUrl(url: string): boolean {
  if ([...url].length > MAX_URL || /[\s\p{Cc}]/u.test(url)) return false;
  return /^https?:\/\/[^/?#]/u.test(url);
}

export function readReadingList(prefs: unknown): ReadLaterLink[] {
  const list = (prefs as { readLater?: { links?: unknown } } | null)?.readLater?.links;
  const out: ReadLaterLink[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const l = raw as Record<string, unknown> | null;
    if (!l || typeof l.url !== 'string' || !validUrl(l.url) || out.some((o) => o.url === l.url)) continue;
    out.push({
      url: l.url,
      chatId: typeof l.chatId === 'string' ? l.chatId : null,
      messageId: typeof l.messageId === 'string' ? l.messageId : null,
      title: typeof l.title === 'string' ? l.title : '',
      addedAt: typeof l.addedAt === 'number' && Number.isFinite(l.addedAt) ? l.addedAt : 0,
      read: l.read === true,
    });
  }
  return out;
}

// Adding an address already listed marks it unread again rather than listing it twice.
export function addForLater(links: readonly ReadLaterLink[], entry: Omit<ReadLaterLink, 'read'>): ReadingChange {
  const url = entry.url.trim();
  if (!validUrl(url)) return { refused: 'reading-bad' };
  if (links.some((l) => l.url === url)) return { links: links.map((l) => (l.url === url ? { ...l, read: false } : l)) };
  if (links.length >= MAX_LINKS) return { refused: 'reading-full' };
  const title = [...entry.title.replace(/\s+/gu, ' ').trim()].slice(0, MAX_TITLE).join('');
  return { links: [{ ...entry, url, title, read: false }, ...links] };
}

export const markRead = (links: readonly ReadLaterLink[], url: string, read: boolean): ReadingChange =>
  ({ links: links.map((l) => (l.url === url ? { ...l, read } : l)) });
export const removeLink = (links: readonly ReadLaterLink[], url: string): ReadingChange => ({ links: links.filter((l) => l.url !== url) });
export const clearRead = (links: readonly ReadLaterLink[]): ReadingChange => ({ links: links.filter((l) => !l.read) });
