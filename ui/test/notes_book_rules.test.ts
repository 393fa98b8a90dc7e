import { describe, expect, it } from 'vitest';
import {
  addFolder, deleteFolder, MAX_FOLDERS, MAX_NOTES, type NotesBook, noteHeading, notesShown, readNotesBook, renameFolder, saveNote,
} from '../src/notes_book/notes_book_rules';

const book = (b: Partial<NotesBook> = {}): NotesBook => ({ folders: [], notes: [], ...b });
const note = (id: string, over: Partial<NotesBook['notes'][number]> = {}) =>
  ({ id, folderId: null, title: `t ${id}`, body: '', createdAt: 1, updatedAt: 1, ...over });

describe('reading the notes book', () => {
  it('keeps clean notes and folders and mends the rest as the kernel would', () => {
    const read = readNotesBook({
      notesBook: {
        folders: [{ id: 'w', name: '  Work \n stuff ', createdAt: 5 }, { id: 'w', name: 'again' }, { id: 'bad id!', name: 'x' }, { id: 'e', name: '   ' }],
        notes: [
          { id: 'a', folderId: 'w', title: ' plan\tA ', body: 'one\r\ntwo\rthree', createdAt: 10, updatedAt: 4 },
          { id: 'b', folderId: 'gone', title: '', body: 'text', createdAt: 2, updatedAt: 3 },
          { id: 'c', title: '', body: '  \n ' },
          { id: 'a', title: 'duplicate' },
          { id: 'x'.repeat(41), title: 'long id' },
          { id: 'd', title: 'é'.repeat(250), body: 'x'.repeat(20_005), createdAt: -1 },
        ],
      },
    });
    expect(read.folders).toEqual([{ id: 'w', name: 'Work stuff', createdAt: 5 }]);
    expect(read.notes.map((n) => n.id)).toEqual(['a', 'b', 'd']);
    expect(read.notes[0]).toEqual({ id: 'a', folderId: 'w', title: 'plan A', body: 'one\ntwo\nthree', createdAt: 10, updatedAt: 10 });
    expect(read.notes[1].folderId).toBeNull();
    expect([...read.notes[2].title]).toHaveLength(200);
    expect(read.notes[2].body).toHaveLength(20_000);
    expect(read.notes[2].createdAt).toBe(0);
    expect(readNotesBook(null)).toEqual(book());
    expect(readNotesBook({ notesBook: 'x' })).toEqual(book());
  });
});

describe('changing the notes book', () => {
  it('adds a new note and edits it in place, keeping when it was made', () => {
    const made = saveNote(book(), { id: null, folderId: 'nowhere', title: ' Shopping ', body: 'milk\r\n' }, 100, 'n1');
    expect(made).toEqual({ book: book({ notes: [{ id: 'n1', folderId: null, title: 'Shopping', body: 'milk\n', createdAt: 100, updatedAt: 100 }] }) });
    if (!('book' in made)) return;
    const edited = saveNote(made.book, { id: 'n1', folderId: null, title: 'Shopping', body: 'milk, bread' }, 50, 'unused');
    expect(edited).toEqual({ book: book({ notes: [{ id: 'n1', folderId: null, title: 'Shopping', body: 'milk, bread', createdAt: 100, updatedAt: 100 }] }) });
  });

  it.each([
    ['a blank note', book(), { id: null, folderId: null, title: '  ', body: ' \n ' }, 'write-first'],
    ['a full book', book({ notes: Array.from({ length: MAX_NOTES }, (_, i) => note(`n${i}`)) }), { id: null, folderId: null, title: 'one more', body: '' }, 'notes-full'],
    ['a note deleted meanwhile', book(), { id: 'gone', folderId: null, title: 'x', body: '' }, 'note-gone'],
  ])('refuses %s', (_, b, draft, refused) => {
    expect(saveNote(b, draft, 1, 'new')).toEqual({ refused });
  });

  it('makes, renames and deletes folders; a deleted folder keeps its notes', () => {
    const start = book({ folders: [{ id: 'f', name: 'Work', createdAt: 1 }], notes: [note('a', { folderId: 'f' }), note('b')] });
    expect(addFolder(start, ' work ', 2, 'g')).toEqual({ refused: 'folder-name-taken' });
    expect(addFolder(start, ' ', 2, 'g')).toEqual({ refused: 'folder-name-empty' });
    expect(addFolder(start, 'x'.repeat(61), 2, 'g')).toEqual({ refused: 'folder-name-long' });
    const full = book({ folders: Array.from({ length: MAX_FOLDERS }, (_, i) => ({ id: `f${i}`, name: `n${i}`, createdAt: 0 })) });
    expect(addFolder(full, 'more', 2, 'g')).toEqual({ refused: 'folders-full' });
    expect(addFolder(start, ' Home  life ', 2, 'g')).toEqual({ book: { ...start, folders: [...start.folders, { id: 'g', name: 'Home life', createdAt: 2 }] } });
    expect(renameFolder(start, 'f', 'WORK')).toEqual({ book: { ...start, folders: [{ id: 'f', name: 'WORK', createdAt: 1 }] } });
    expect(deleteFolder(start, 'f')).toEqual({ book: { folders: [], notes: [note('a'), note('b')] } });
  });
});

describe('finding notes', () => {
  const b = book({
    folders: [{ id: 'f', name: 'Work', createdAt: 1 }],
    notes: [
      note('a', { folderId: 'f', title: 'Budget', body: 'Quarterly NUMBERS', updatedAt: 5 }),
      note('b', { title: '', body: '\n  first line\nsecond', updatedAt: 9 }),
      note('c', { folderId: 'f', title: 'Numbers game', updatedAt: 7 }),
    ],
  });
  it.each([
    ['', '', ['b', 'c', 'a']],
    ['f', '', ['c', 'a']],
    ['-', '', ['b']],
    ['', 'numbers', ['c', 'a']],
    ['', 'quarterly numbers', ['a']],
    ['', 'SECOND', ['b']],
    ['-', 'budget', []],
  ])('folder %j, query %j', (folder, query, ids) => {
    expect(notesShown(b, folder, query).map((n) => n.id)).toEqual(ids);
  });
  it('calls an untitled note by its first line', () => {
    expect(noteHeading(b.notes[1])).toBe('first line');
    expect(noteHeading(b.notes[0])).toBe('Budget');
  });
});
