// The kernel's group listings read as hostile input: the sidebar's rows from `groupsList` and a
// thread's messages from `groupThread`. An entry that fails a check is dropped, not repaired, so
// nothing half-understood reaches the screens.

export const MAX_MEMBERS = 20;
export const MAX_NAME = 30;
export const MAX_TEXT = 4000;

export const SYSTEM_KINDS = ['create', 'update', 'leave', 'timer'] as const;
export type SystemKind = (typeof SYSTEM_KINDS)[number];

export interface GroupRow {
  gid: string;
  name: string;
  members: string[];
  admin: string;
  unread: number;
  timerMs: number;
  lastText?: string;
  lastTs?: number;
  lastSender?: string;
  lastSystem?: SystemKind;
}

export interface GroupImage {
  pid: string;
  n: number;
  of: number;
  len: number;
  part: string;
}

interface MessageBase {
  id: string;
  gid: string;
  sender: string;
  out: boolean;
  ts: number;
  hidden: boolean;
}

export type GroupMessage = MessageBase & ({ text: string } | { system: SystemKind } | { img: GroupImage });

type Entry = Record<string, unknown>;

const record = (v: unknown): Entry | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Entry) : null);

export const isGid = (v: unknown): v is string => typeof v === 'string' && /^[0-9a-f]{32}$/.test(v);

// The kernel names a group's chat "g:" and its gid where other parts take a chat ID.
export const groupOfChat = (chat: string): string | null => (chat.startsWith('g:') && isGid(chat.slice(2)) ? chat.slice(2) : null);

// The kernel accepts 16 to 128 letters, digits, "-" and "_" as a member; so does the interface.
export const isAccountId = (v: unknown): v is string => typeof v === 'string' && /^[A-Za-z0-9_-]{16,128}$/.test(v);

// A group name is 1 to 30 characters once the spaces around it are gone.
export function validGroupName(name: unknown): name is string {
  if (typeof name !== 'string') return false;
  const trimmed = name.trim();
  return trimmed !== '' && trimmed.length <= MAX_NAME;
}

export const isSystemKind = (v: unknown): v is SystemKind => SYSTEM_KINDS.includes(v as SystemKind);

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const count = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;

function readRow(v: unknown): GroupRow | null {
  const g = record(v);
  if (!g || !isGid(g.gid) || typeof g.name !== 'string' || !isAccountId(g.admin)) return null;
  if (!Array.isArray(g.members) || !g.members.every(isAccountId)) return null;
  if (typeof g.unread !== 'number' || !Number.isInteger(g.unread) || !finite(g.timerMs)) return null;
  const row: GroupRow = {
    gid: g.gid, name: g.name, members: [...g.members], admin: g.admin,
    unread: Math.max(0, g.unread), timerMs: Math.max(0, g.timerMs),
  };
  if (typeof g.lastText === 'string') row.lastText = g.lastText;
  if (finite(g.lastTs)) row.lastTs = g.lastTs;
  if (isAccountId(g.lastSender)) row.lastSender = g.lastSender;
  if (isSystemKind(g.lastSystem)) row.lastSystem = g.lastSystem;
  return row;
}

// The rows, or null when the answer is not a listing at all (the caller keeps what it showed).
// A gid listed twice keeps its first row: the sidebar and the open group go by gid.
export function readGroupRows(value: unknown): GroupRow[] | null {
  const groups = record(value)?.groups;
  if (!Array.isArray(groups)) return null;
  const seen = new Set<string>();
  const rows: GroupRow[] = [];
  for (const item of groups) {
    const row = readRow(item);
    if (!row || seen.has(row.gid)) continue;
    seen.add(row.gid);
    rows.push(row);
  }
  return rows;
}

function readImage(v: unknown): GroupImage | null {
  const i = record(v);
  if (!i || typeof i.pid !== 'string' || i.pid === '' || i.pid.length > 128 || typeof i.part !== 'string') return null;
  if (!count(i.n) || !count(i.of) || i.of < 1 || !count(i.len)) return null;
  return { pid: i.pid, n: i.n, of: i.of, len: i.len, part: i.part };
}

function readMessage(v: unknown, gid: string): GroupMessage | null {
  const m = record(v);
  if (!m || typeof m.id !== 'string' || m.id === '' || m.gid !== gid || !isAccountId(m.sender)) return null;
  if (typeof m.out !== 'boolean' || !finite(m.ts) || (m.hidden !== undefined && m.hidden !== true)) return null;
  const base: MessageBase = { id: m.id, gid, sender: m.sender, out: m.out, ts: m.ts, hidden: m.hidden === true };
  // Exactly one body: a message that claims two is not guessed at.
  const bodies = [m.text, m.system, m.img].filter((b) => b !== undefined).length;
  if (bodies !== 1) return null;
  if (typeof m.text === 'string') return { ...base, text: m.text };
  if (isSystemKind(m.system)) return { ...base, system: m.system };
  const img = readImage(m.img);
  return img ? { ...base, img } : null;
}

// The thread of `gid` in the kernel's order, or null when the answer is not a thread.
export function readGroupThread(value: unknown, gid: string): GroupMessage[] | null {
  const messages = record(value)?.messages;
  if (!Array.isArray(messages)) return null;
  return messages.flatMap((item) => readMessage(item, gid) ?? []);
}
