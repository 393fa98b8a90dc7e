// What the chat list is narrowed to: one chat folder or one contact group (chosen as
// "folder:<id>" or "group:<id>"), or nothing when the choice is empty or no longer exists.
import type { ContactGroup } from './contact_groups';
import { type FolderListing, folderMembers } from '../folders/folder_listing';

export interface Narrowing {
  kind: 'folder' | 'group';
  members: ReadonlySet<string>;
}

export function narrowedBy(choice: string, folders: FolderListing, groups: readonly ContactGroup[]): Narrowing | null {
  const colon = choice.indexOf(':');
  if (colon < 0) return null;
  const kind = choice.slice(0, colon);
  const id = choice.slice(colon + 1);
  if (kind === 'folder' && folders.folders.some((f) => f.id === id)) return { kind, members: folderMembers(folders, id) };
  const group = kind === 'group' ? groups.find((g) => g.id === id) : undefined;
  return group ? { kind: 'group', members: group.members } : null;
}
