// What the sidebar and the thread say for a group: the system lines, a row's preview, and which
// of a thread's messages are drawn at all.
import type { GroupMessage, GroupRow, SystemKind } from './group_rows';
import { groupText } from './group_texts';

export const systemLine = (language: string, kind: SystemKind) => groupText(language, `system-${kind}`);

// First match: the newest change, the newest text, a photo (a sender but no text), nothing yet.
export function groupPreview(language: string, row: GroupRow): string {
  if (row.lastSystem) return systemLine(language, row.lastSystem);
  if (row.lastText) return row.lastText;
  if (row.lastSender) return groupText(language, 'image');
  return groupText(language, 'empty');
}

// The letter on a group's round mark: the name's first character, whole even when it is an emoji.
export const groupInitial = (name: string) => ([...name.trim()][0] ?? '').toUpperCase();

// Hidden messages stay out, and so does whatever a blocked member wrote; my own always show.
export const shownMessages = (messages: readonly GroupMessage[], blocked: ReadonlySet<string>) =>
  messages.filter((m) => !m.hidden && (m.out || !blocked.has(m.sender)));
