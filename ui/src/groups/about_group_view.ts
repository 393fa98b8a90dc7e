// What "About the group" offers the user: who may be removed, whether there is anyone left to
// add, and the member list or name a change would send. Only the admin changes the name and the
// members, and the admin cannot be removed (the admin leaves instead).
import { type GroupRow, isAccountId, MAX_MEMBERS, validGroupName } from './group_rows';

export interface MemberEntry {
  id: string;
  admin: boolean;
  removable: boolean;
}

export interface AboutView {
  isAdmin: boolean;
  members: MemberEntry[];
  // The contacts the admin can add; empty when there is no chooser to show.
  addable: string[];
  // The admin is told why no one can be added.
  full: boolean;
}

export function aboutView(row: GroupRow, me: string, contacts: readonly string[]): AboutView {
  const isAdmin = row.admin === me;
  const full = isAdmin && row.members.length >= MAX_MEMBERS;
  const inGroup = new Set(row.members);
  return {
    isAdmin,
    members: row.members.map((id) => ({ id, admin: id === row.admin, removable: isAdmin && id !== row.admin && id !== me })),
    addable: isAdmin && !full ? contacts.filter((id) => id !== me && !inGroup.has(id)) : [],
    full,
  };
}

// The member list with `id` added or taken out, or null when that change is not one to send.
export function changedMembers(row: GroupRow, change: 'add' | 'remove', id: string): string[] | null {
  const present = row.members.includes(id);
  if (change === 'remove') return present && id !== row.admin ? row.members.filter((m) => m !== id) : null;
  if (present || !isAccountId(id) || row.members.length >= MAX_MEMBERS) return null;
  return [...row.members, id];
}

// What a press of "Rename" sends: the trimmed name, or why nothing goes. The same name again would
// only put a "Group changed" line in every member's thread.
export type RenameCheck = { name: string } | 'not-admin' | 'name-wrong' | 'unchanged';

export function renameCheck(row: GroupRow, me: string, typed: string): RenameCheck {
  if (row.admin !== me) return 'not-admin';
  if (!validGroupName(typed)) return 'name-wrong';
  const name = typed.trim();
  return name === row.name ? 'unchanged' : { name };
}
