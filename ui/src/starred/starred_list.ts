// Starred messages as the kernel lists them (newest first), read warily.
export interface Starred {
  chatId: string;
  messageId: string;
  at: number;
  excerpt: string;
  chatName: string;
  deleted: boolean;
}

export function readStarred(list: unknown): Starred[] {
  return (Array.isArray(list) ? list : []).flatMap((raw) => {
    const s = raw as Record<string, unknown> | null;
    if (!s || typeof s.chatId !== 'string' || typeof s.messageId !== 'string') return [];
    return [{
      chatId: s.chatId, messageId: s.messageId, at: typeof s.at === 'number' && Number.isFinite(s.at) ? s.at : 0,
      excerpt: typeof s.excerpt === 'string' ? s.excerpt : '', chatName: typeof s.chatName === 'string' ? s.chatName : '', deleted: s.deleted === true,
    }];
  });
}

// The starred message ids of one chat.
export const starredIn = (list: readonly Starred[], chatId: string) => new Set(list.filter((s) => s.chatId === chatId).map((s) => s.messageId));
