// Reminders as the kernel lists them, read warily, and the times offered for a new one.
export interface Reminder {
  id: string;
  chatId: string;
  msgId: string;
  dueAt: number;
}

export function readReminders(answer: unknown): Reminder[] {
  const items = (answer as { items?: unknown } | null)?.items;
  return (Array.isArray(items) ? items : []).flatMap((raw) => {
    const r = raw as Record<string, unknown> | null;
    return r && typeof r.id === 'string' && typeof r.chatId === 'string' && typeof r.msgId === 'string' && typeof r.dueAt === 'number' && Number.isFinite(r.dueAt)
      ? [{ id: r.id, chatId: r.chatId, msgId: r.msgId, dueAt: r.dueAt }] : [];
  });
}

export function reminderTimes(now: Date): Array<{ key: 'in-hour' | 'tomorrow' | 'week'; at: number }> {
  return [
    { key: 'in-hour', at: now.getTime() + 3_600_000 },
    { key: 'tomorrow', at: new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 9, 0).getTime() },
    { key: 'week', at: now.getTime() + 7 * 86_400_000 },
  ];
}
