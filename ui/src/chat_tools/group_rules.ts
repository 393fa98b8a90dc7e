// Changes to the user's contact groups, checked before the kernel is asked: a name of 1 to 30
// characters unique ignoring case, at most 50 groups and 500 members each. Each change answers
// the whole new list (what the preferences store) or the reason it was refused.
import type { ContactGroup } from '../chats/contact_groups';

export const MAX_GROUPS = 50;
export const MAX_MEMBERS = 500;
const MAX_NAME = 30;

export type GroupRefusal = 'empty-name' | 'name-too-long' | 'name-taken' | 'full' | 'no-group' | 'group-full';
export type GroupChange = { groups: ContactGroup[] } | { refused: GroupRefusal };

const sameName = (a: string, b: string) => a.toLocaleLowerCase() === b.toLocaleLowerCase();

function checkName(groups: readonly ContactGroup[], name: string, except: string | null): GroupRefusal | null {
  const n = [...name].length;
  if (n < 1) return 'empty-name';
  if (n > MAX_NAME) return 'name-too-long';
  return groups.some((g) => g.id !== except && sameName(g.name, name)) ? 'name-taken' : null;
}

export function addGroup(groups: readonly ContactGroup[], rawName: string, id: string): GroupChange {
  const name = rawName.trim();
  const refused = checkName(groups, name, null);
  if (refused) return { refused };
  if (groups.length >= MAX_GROUPS) return { refused: 'full' };
  return { groups: [...groups, { id, name, members: new Set() }] };
}

export function renameGroup(groups: readonly ContactGroup[], id: string, rawName: string): GroupChange {
  const name = rawName.trim();
  if (!groups.some((g) => g.id === id)) return { refused: 'no-group' };
  const refused = checkName(groups, name, id);
  if (refused) return { refused };
  return { groups: groups.map((g) => (g.id === id ? { ...g, name } : g)) };
}

export function deleteGroup(groups: readonly ContactGroup[], id: string): GroupChange {
  if (!groups.some((g) => g.id === id)) return { refused: 'no-group' };
  return { groups: groups.filter((g) => g.id !== id) };
}

// Puts the contact into the group or takes it out.
export function setMember(groups: readonly ContactGroup[], id: string, contact: string, member: boolean): GroupChange {
  const group = groups.find((g) => g.id === id);
  if (!group) return { refused: 'no-group' };
  if (member && !group.members.has(contact) && group.members.size >= MAX_MEMBERS) return { refused: 'group-full' };
  const members = new Set(group.members);
  if (member) members.add(contact);
  else members.delete(contact);
  return { groups: groups.map((g) => (g.id === id ? { ...g, members } : g)) };
}

// The form the preferences keep.
export const storedGroups = (groups: readonly ContactGroup[]) => ({
  groups: groups.map((g) => ({ id: g.id, name: g.name, members: [...g.members].sort() })),
});
