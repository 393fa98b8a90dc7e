// The notes book (a sidebar sheet): notes in folders, with search. A note being written is saved
// when the user leaves it (back to the list or closing the sheet) as well as with "save"; when
// that save fails the note stays open with the reason, so nothing typed is lost.
import { useMemo, useRef, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import {
  addFolder, deleteFolder, deleteNote, MAX_BODY, MAX_FOLDER_NAME, MAX_TITLE, type Note, type NoteDraft, noteHeading, type NotesBook,
  type NotesChange, notesShown, readNotesBook, renameFolder, saveNote,
} from './notes_book_rules';
import { notesText, type NotesTextKey } from './notes_book_texts';

const sameDraft = (a: NoteDraft, b: NoteDraft) => a.id === b.id && a.folderId === b.folderId && a.title === b.title && a.body === b.body;
const draftOf = (n: Note): NoteDraft => ({ id: n.id, folderId: n.folderId, title: n.title, body: n.body });

export function NotesBookSheet({ kernel, t, language, prefs, prefsReadable, onPrefsChanged, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>; onClose(): void;
}) {
  const text = (key: NotesTextKey, values?: Record<string, string | number>) => notesText(language, key, values);
  const book = useMemo(() => readNotesBook(prefs), [prefs]);
  const [folder, setFolder] = useState('');
  const [query, setQuery] = useState('');
  // What the last action came to: a refusal or failure, or a quiet "saved".
  const [note, setNoteState] = useState({ text: '', failed: false });
  const setNote = (said: string, failed = true) => setNoteState({ text: said, failed });
  // The note open for writing, and what it was when last saved (or opened).
  const [draft, setDraft] = useState<NoteDraft | null>(null);
  const savedAs = useRef<NoteDraft | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [folderName, setFolderName] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [deletingFolder, setDeletingFolder] = useState<string | null>(null);

  const apply = async (change: NotesChange): Promise<NotesBook | null> => {
    if ('refused' in change) {
      setNote(text(change.refused));
      return null;
    }
    const answer = (await kernel.uiPrefsOp({ kind: 'notesBook', notesBook: change.book }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) {
      setNote(text('failed'));
      return null;
    }
    setNote('');
    await onPrefsChanged();
    return change.book;
  };

  const open = (d: NoteDraft) => {
    savedAs.current = d;
    setDraft(d);
    setConfirmDelete(false);
    setNote('');
  };
  // Saves the open note when it changed; true when nothing is left unsaved.
  const save = async (): Promise<boolean> => {
    if (!draft || (savedAs.current && sameDraft(draft, savedAs.current))) return true;
    const id = draft.id ?? crypto.randomUUID();
    const kept = await apply(saveNote(book, draft, Date.now(), id));
    if (!kept) return false;
    const stored = kept.notes.find((n) => n.id === id);
    if (stored) open(draftOf(stored));
    setNote(text('saved'), false);
    return true;
  };
  const leave = async (then: () => void) => {
    // A new note left blank is simply dropped.
    if (draft && draft.id === null && draft.title.trim() === '' && draft.body.trim() === '') return then();
    if (await save()) then();
  };

  const shown = useMemo(() => notesShown(book, folder, query), [book, folder, query]);
  const folderSelect = (value: string, onChange: (v: string) => void, label: string, all: boolean, testId: string) => (
    <label class="field">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.currentTarget.value)} data-testid={testId}>
        {all && <option value="">{text('all-folders')}</option>}
        <option value={all ? '-' : ''}>{text('no-folder')}</option>
        {book.folders.map((f) => <option key={f.id} value={f.id}>{f.name}</option>)}
      </select>
    </label>
  );
  const year = new Date().getFullYear();
  const when = (ms: number) => `${formatDate(language, ms, new Date(ms).getFullYear() !== year)} ${formatTime(ms)}`;

  const editor = draft && (
    <form class="notes-editor" onSubmit={(e) => (e.preventDefault(), void save())} data-testid="note-editor">
      <button type="button" class="link" onClick={() => void leave(() => setDraft(null))} data-testid="note-back">{text('back-to-list')}</button>
      <label class="field">
        <span>{text('note-title')}</span>
        <input value={draft.title} maxLength={MAX_TITLE * 2} onInput={(e) => setDraft({ ...draft, title: e.currentTarget.value })} data-testid="note-title" />
      </label>
      {folderSelect(draft.folderId ?? '', (v) => setDraft({ ...draft, folderId: v === '' ? null : v }), text('note-folder'), false, 'note-folder')}
      <label class="field">
        <span>{text('note-body')}</span>
        <textarea rows={10} value={draft.body} maxLength={MAX_BODY} onInput={(e) => setDraft({ ...draft, body: e.currentTarget.value })} data-testid="note-body" />
      </label>
      <span class="row-actions">
        <button type="submit" class="primary" data-testid="note-save">{text('save')}</button>
        {draft.id !== null && (confirmDelete ? (
          <button type="button" class="danger" data-testid="note-delete-confirm"
            onClick={() => void apply(deleteNote(book, draft.id as string)).then((kept) => kept && setDraft(null))}>{text('delete-confirm')}</button>
        ) : (
          <button type="button" class="link" onClick={() => setConfirmDelete(true)} data-testid="note-delete">{text('delete')}</button>
        ))}
      </span>
    </form>
  );

  const list = (
    <>
      <div class="notes-head">
        <input type="search" value={query} aria-label={text('search')} placeholder={text('search')} onInput={(e) => setQuery(e.currentTarget.value)}
          data-testid="notes-search" />
        {folderSelect(folder, setFolder, text('show-folder'), true, 'notes-folder-filter')}
        <button type="button" data-testid="note-new"
          onClick={() => open({ id: null, folderId: folder !== '' && folder !== '-' ? folder : null, title: '', body: '' })}>{text('new-note')}</button>
      </div>
      {book.notes.length === 0 ? <p>{text('none')}</p> : shown.length === 0 ? <p>{text('none-found')}</p> : (
        <ul class="tool-list">
          {shown.map((n) => (
            <li key={n.id} data-testid="note-row">
              <button class="link" onClick={() => open(draftOf(n))}>{noteHeading(n)}</button>
              <small class="hint">{text('changed', { when: when(n.updatedAt) })}</small>
            </li>
          ))}
        </ul>
      )}
      <details class="notes-folders">
        <summary>{text('folders')}</summary>
        <ul class="tool-list">
          {book.folders.map((f) => (
            <li key={f.id}>
              {renaming?.id === f.id ? (
                <form onSubmit={(e) => (e.preventDefault(), void apply(renameFolder(book, f.id, renaming.name)).then((kept) => kept && setRenaming(null)))}>
                  <input value={renaming.name} maxLength={MAX_FOLDER_NAME * 2} aria-label={text('folder-rename')}
                    onInput={(e) => setRenaming({ id: f.id, name: e.currentTarget.value })} />
                  <button type="submit">{text('folder-save')}</button>
                </form>
              ) : (
                <>
                  <strong>{f.name}</strong>
                  <span class="row-actions">
                    <button class="link" onClick={() => setRenaming({ id: f.id, name: f.name })}>{text('folder-rename')}</button>
                    {deletingFolder === f.id ? (
                      <button class="danger" onClick={() => void apply(deleteFolder(book, f.id)).then(() => setDeletingFolder(null))}>
                        {text('folder-delete-confirm', { name: f.name })}
                      </button>
                    ) : (
                      <button class="link" onClick={() => setDeletingFolder(f.id)}>{text('folder-delete')}</button>
                    )}
                  </span>
                </>
              )}
            </li>
          ))}
        </ul>
        <form class="tool-add" onSubmit={(e) => (e.preventDefault(),
          void apply(addFolder(book, folderName, Date.now(), crypto.randomUUID())).then((kept) => kept && setFolderName('')))}>
          <input value={folderName} maxLength={MAX_FOLDER_NAME * 2} aria-label={text('folder-new')} placeholder={text('folder-new')}
            onInput={(e) => setFolderName(e.currentTarget.value)} data-testid="notes-folder-input" />
          <button type="submit" data-testid="notes-folder-add">{text('folder-add')}</button>
        </form>
      </details>
    </>
  );

  return (
    <Sheet title={text('title')} closeLabel={t('sheet.close')} onClose={() => void leave(onClose)} testId="notes-sheet">
      {!prefsReadable ? <p class="error" role="alert">{text('unreadable')}</p> : draft ? editor : list}
      <p class={note.failed ? 'error' : 'hint'} role="status" data-testid="notes-note">{note.text}</p>
    </Sheet>
  );
}
