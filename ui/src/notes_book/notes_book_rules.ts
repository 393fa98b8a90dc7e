// The notes book as kept in the interface preferences (`notesBook`): folders of notes, each note
// a title and a body. Titles and folder names are collapsed to single spaces, titles cut to 200
// characters, bodies to 20 000 with line feeds only; at most 200 folders and 5000 notes. Each
// change answers the whole new book or why it was refused; the kernel normalises it again.
export const MAX_NOTES = 5000;
export const MAX_FOLDERS = 200;
export const MAX_TITLE = 200;
export const MAX_BODY = 20_000;
export const MAX_FOLDER_NAME = 60;

export interface NoteFolder {
  id: string;
  name: string;
  createdAt: number;
}

export interface Note {
  id: string;
  folderId: string | null;
  title: string;
  body: string;
  createdAt: number;
  updatedAt: number;
}

export interface NotesBook {
  folders: NoteFolder[];
  notes: Note[];
}

export type NotesRefusal = 'write-first' | 'notes-full' | 'folders-full' | 'folder-name-empty' | 'folder-name-long' | 'folder-name-taken' | 'note-gone';
export type NotesChange = { book: NotesBook } | { refused: NotesRefusal };

const ID = /^[A-Za-z0-9_-]{1,40}$/;
const collapsed = (text: string) => text.replace(/\s+/gu, ' ').trim();
const cut = (text: string, n: number) => {
  const chars = [...text];
  return chars.length > n ? chars.slice(0, n).join('') : text;
};
const unixLines = (text: string) => text.replace(/\r\n?/g, '\n');
const whole = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : 0);

export function readNotesBook(prefs: unknown): NotesBook {
  const raw = (prefs as { notesBook?: { folders?: unknown; notes?: unknown } } | null)?.notesBook;
  const folders: NoteFolder[] = [];
  if (raw && Array.isArray(raw.folders)) {
    for (const f of raw.folders) {
      const e = f as Record<string, unknown> | null;
      if (!e || typeof e.id !== 'string' || !ID.test(e.id) || folders.some((o) => o.id === e.id)) continue;
      const name = collapsed(typeof e.name === 'string' ? e.name : '');
      if (name === '' || [...name].length > MAX_FOLDER_NAME) continue;
      folders.push({ id: e.id, name, createdAt: whole(e.createdAt) });
    }
  }
  const notes: Note[] = [];
  if (raw && Array.isArray(raw.notes)) {
    for (const n of raw.notes) {
      const e = n as Record<string, unknown> | null;
      if (!e || typeof e.id !== 'string' || !ID.test(e.id) || notes.some((o) => o.id === e.id)) continue;
      const title = cut(collapsed(typeof e.title === 'string' ? e.title : ''), MAX_TITLE);
      const body = cut(unixLines(typeof e.body === 'string' ? e.body : ''), MAX_BODY);
      if (title === '' && body.trim() === '') continue;
      const folderId = typeof e.folderId === 'string' && folders.some((f) => f.id === e.folderId) ? e.folderId : null;
      const createdAt = whole(e.createdAt);
      notes.push({ id: e.id, folderId, title, body, createdAt, updatedAt: Math.max(createdAt, whole(e.updatedAt)) });
    }
  }
  return { folders, notes };
}

export interface NoteDraft {
  // null for a new note
  id: string | null;
  folderId: string | null;
  title: string;
  body: string;
}

// Saves a new or edited note; `newId` names a new one.
export function saveNote(book: NotesBook, draft: NoteDraft, now: number, newId: string): NotesChange {
  const title = cut(collapsed(draft.title), MAX_TITLE);
  const body = cut(unixLines(draft.body), MAX_BODY);
  if (title === '' && body.trim() === '') return { refused: 'write-first' };
  const folderId = draft.folderId !== null && book.folders.some((f) => f.id === draft.folderId) ? draft.folderId : null;
  if (draft.id === null) {
    if (book.notes.length >= MAX_NOTES) return { refused: 'notes-full' };
    return { book: { ...book, notes: [...book.notes, { id: newId, folderId, title, body, createdAt: now, updatedAt: now }] } };
  }
  const old = book.notes.find((n) => n.id === draft.id);
  if (!old) return { refused: 'note-gone' };
  const updatedAt = Math.max(now, old.createdAt);
  return { book: { ...book, notes: book.notes.map((n) => (n.id === draft.id ? { ...n, folderId, title, body, updatedAt } : n)) } };
}

export const deleteNote = (book: NotesBook, id: string): NotesChange => ({ book: { ...book, notes: book.notes.filter((n) => n.id !== id) } });

function folderNameRefusal(book: NotesBook, name: string, except: string | null): NotesRefusal | null {
  if (name === '') return 'folder-name-empty';
  if ([...name].length > MAX_FOLDER_NAME) return 'folder-name-long';
  const key = name.toLocaleLowerCase();
  if (book.folders.some((f) => f.id !== except && f.name.toLocaleLowerCase() === key)) return 'folder-name-taken';
  return null;
}

export function addFolder(book: NotesBook, raw: string, now: number, newId: string): NotesChange {
  const name = collapsed(raw);
  if (book.folders.length >= MAX_FOLDERS) return { refused: 'folders-full' };
  const refusal = folderNameRefusal(book, name, null);
  if (refusal) return { refused: refusal };
  return { book: { ...book, folders: [...book.folders, { id: newId, name, createdAt: now }] } };
}

export function renameFolder(book: NotesBook, id: string, raw: string): NotesChange {
  const name = collapsed(raw);
  const refusal = folderNameRefusal(book, name, id);
  if (refusal) return { refused: refusal };
  return { book: { ...book, folders: book.folders.map((f) => (f.id === id ? { ...f, name } : f)) } };
}

// The folder goes; its notes stay, in no folder.
export function deleteFolder(book: NotesBook, id: string): NotesChange {
  return {
    book: {
      folders: book.folders.filter((f) => f.id !== id),
      notes: book.notes.map((n) => (n.folderId === id ? { ...n, folderId: null } : n)),
    },
  };
}

// The notes shown: those in the chosen folder ("" every folder, "-" no folder) whose title or
// body holds every word of the query (case ignored), most recently changed first.
export function notesShown(book: NotesBook, folder: string, query: string): Note[] {
  const words = query.toLocaleLowerCase().split(/\s+/u).filter((w) => w !== '');
  return book.notes
    .filter((n) => folder === '' || (folder === '-' ? n.folderId === null : n.folderId === folder))
    .filter((n) => {
      if (words.length === 0) return true;
      const hay = `${n.title}\n${n.body}`.toLocaleLowerCase();
      return words.every((w) => hay.includes(w));
    })
    .sort((a, b) => b.updatedAt - a.updatedAt || a.title.localeCompare(b.title));
}

// What a note is called in the list: its title, else the first line of its body.
export function noteHeading(note: Note): string {
  if (note.title !== '') return note.title;
  const first = note.body.trim().split('\n')[0];
  return cut(first, 80);
}
