// The group operations as the screens use them. What the interface can see is wrong is answered
// here without asking the kernel; anything the kernel does not answer properly (the call missing,
// a throw, a malformed answer) becomes "unavailable" for a read and a "failed" refusal for a change,
// so a screen never has to catch.
import type { KernelFacade } from '../kernel/kernel_facade';
import { type GroupMessage, type GroupRow, isAccountId, isGid, MAX_MEMBERS, MAX_TEXT, readGroupRows, readGroupThread, validGroupName } from './group_rows';

type GroupCall = 'groupsList' | 'groupThread' | 'groupCreate' | 'groupUpdate' | 'groupLeave' | 'groupSend' | 'groupTimer' | 'groupAck';

// Partial: a kernel client from before groups has none of these.
export type GroupKernel = Partial<Pick<KernelFacade, GroupCall>>;

export type ActionResult = { ok: true; gid?: string; closed?: boolean } | { ok: false; error: string };

export const UNAVAILABLE = 'unavailable';
export type Unavailable = typeof UNAVAILABLE;

const refused = (error: string): ActionResult => ({ ok: false, error });
const FAILED = refused('failed');
const NO_ANSWER = Symbol('no answer');

async function ask(kernel: GroupKernel, call: GroupCall, args: unknown[]): Promise<unknown> {
  const method = kernel[call];
  if (typeof method !== 'function') return NO_ANSWER;
  try {
    return await method.apply(kernel, args);
  } catch {
    return NO_ANSWER;
  }
}

function readAction(value: unknown): ActionResult {
  if (typeof value !== 'object' || value === null) return FAILED;
  const v = value as Record<string, unknown>;
  if (v.ok === false) return typeof v.error === 'string' && v.error !== '' ? refused(v.error) : FAILED;
  if (v.ok !== true) return FAILED;
  const done: ActionResult = { ok: true };
  if (isGid(v.gid)) done.gid = v.gid;
  if (v.closed === true) done.closed = true;
  return done;
}

const act = async (kernel: GroupKernel, call: GroupCall, args: unknown[]) => {
  const answer = await ask(kernel, call, args);
  return answer === NO_ANSWER ? FAILED : readAction(answer);
};

const checkName = (name: unknown) => (validGroupName(name) ? null : 'name');

// `most` is how many the list may hold: the kernel puts the creator in front of a new group's list.
function checkMembers(members: unknown, most: number): string | null {
  if (!Array.isArray(members) || members.length === 0 || !members.every(isAccountId)) return 'members';
  return members.length > most ? 'too-many' : null;
}

export async function listGroups(kernel: GroupKernel): Promise<GroupRow[] | Unavailable> {
  const answer = await ask(kernel, 'groupsList', []);
  return (answer === NO_ANSWER ? null : readGroupRows(answer)) ?? UNAVAILABLE;
}

export async function loadThread(kernel: GroupKernel, gid: string): Promise<GroupMessage[] | Unavailable> {
  if (!isGid(gid)) return UNAVAILABLE;
  const answer = await ask(kernel, 'groupThread', [gid]);
  return (answer === NO_ANSWER ? null : readGroupThread(answer, gid)) ?? UNAVAILABLE;
}

export async function sendToGroup(kernel: GroupKernel, gid: string, text: string): Promise<ActionResult> {
  if (!isGid(gid)) return refused('gid');
  if (text.trim() === '' || text.length > MAX_TEXT) return refused('text');
  return act(kernel, 'groupSend', [gid, text]);
}

export async function createGroup(kernel: GroupKernel, name: string, members: readonly string[]): Promise<ActionResult> {
  const wrong = checkName(name) ?? checkMembers(members, MAX_MEMBERS - 1);
  if (wrong) return refused(wrong);
  return act(kernel, 'groupCreate', [{ name: name.trim(), members: [...members] }]);
}

export async function updateGroup(kernel: GroupKernel, gid: string, name: string, members: readonly string[]): Promise<ActionResult> {
  const wrong = (isGid(gid) ? null : 'gid') ?? checkName(name) ?? checkMembers(members, MAX_MEMBERS);
  if (wrong) return refused(wrong);
  return act(kernel, 'groupUpdate', [{ gid, name, members: [...members] }]);
}

export async function leaveGroup(kernel: GroupKernel, gid: string): Promise<ActionResult> {
  if (!isGid(gid)) return refused('gid');
  return act(kernel, 'groupLeave', [{ gid }]);
}

export async function setGroupTimer(kernel: GroupKernel, gid: string, timerMs: number): Promise<ActionResult> {
  if (!isGid(gid)) return refused('gid');
  if (typeof timerMs !== 'number' || !Number.isFinite(timerMs) || timerMs < 0) return refused('timer');
  return act(kernel, 'groupTimer', [{ gid, timerMs }]);
}

export async function ackGroup(kernel: GroupKernel, gid: string): Promise<ActionResult> {
  if (!isGid(gid)) return refused('gid');
  return act(kernel, 'groupAck', [gid]);
}
