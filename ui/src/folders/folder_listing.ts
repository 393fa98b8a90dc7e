// Chat folders as the kernel lists them (`listFolders`): folders in their order and which folder
// each chat is filed in. Read defensively: anything malformed is left out, never thrown on.
export const MAX_FOLDERS = 20;
export const MAX_FOLDER_NAME = 32;

export interface Folder {
  id: string;
  name: string;
}

export interface FolderListing {
  folders: readonly Folder[];
  // chat ID → folder id
  assign: ReadonlyMap<string, string>;
}

export const NO_FOLDERS: FolderListing = { folders: [], assign: new Map() };

export function readFolderListing(raw: unknown): FolderListing {
  const r = raw as { folders?: unknown; assign?: unknown } | null;
  if (!r || typeof r !== 'object') return NO_FOLDERS;
  const folders: Folder[] = [];
  if (Array.isArray(r.folders)) {
    for (const f of r.folders) {
      const e = f as { id?: unknown; name?: unknown } | null;
      if (!e || typeof e.id !== 'string' || typeof e.name !== 'string' || e.name.trim() === '') continue;
      if (folders.some((o) => o.id === e.id)) continue;
      folders.push({ id: e.id, name: e.name.trim() });
    }
  }
  const ids = new Set(folders.map((f) => f.id));
  const assign = new Map<string, string>();
  if (r.assign && typeof r.assign === 'object' && !Array.isArray(r.assign)) {
    for (const [chat, folder] of Object.entries(r.assign as Record<string, unknown>)) {
      if (typeof folder === 'string' && ids.has(folder)) assign.set(chat.toLowerCase(), folder);
    }
  }
  return { folders, assign };
}

export function folderMembers(listing: FolderListing, folderId: string): Set<string> {
  const out = new Set<string>();
  for (const [chat, folder] of listing.assign) if (folder === folderId) out.add(chat);
  return out;
}

export type FolderRefusal = 'folder-full' | 'folder-name-empty' | 'folder-name-long' | 'folder-name-taken';

// Why a new or renamed folder would be refused, found before asking the kernel (which checks the
// same again): names are trimmed, 1–32 characters, unique ignoring case.
export function folderNameRefusal(listing: FolderListing, raw: string, renaming?: string): FolderRefusal | null {
  const name = raw.trim();
  if (renaming === undefined && listing.folders.length >= MAX_FOLDERS) return 'folder-full';
  if (name === '') return 'folder-name-empty';
  if ([...name].length > MAX_FOLDER_NAME) return 'folder-name-long';
  const key = name.toLocaleLowerCase();
  if (listing.folders.some((f) => f.id !== renaming && f.name.toLocaleLowerCase() === key)) return 'folder-name-taken';
  return null;
}

// The kernel's refusal codes in the same words.
export function folderErrorKey(code: unknown): FolderRefusal | 'folder-gone' | 'failed' {
  switch (code) {
    case 'full': return 'folder-full';
    case 'name-empty': return 'folder-name-empty';
    case 'name-long': return 'folder-name-long';
    case 'name-taken': return 'folder-name-taken';
    case 'unknown-folder': return 'folder-gone';
    default: return 'failed';
  }
}
