// The chat tool "folder": which folder this chat is filed in, and the folders themselves (make,
// rename, delete). Folders are local to this device; a chat is in at most one.
import { useState } from 'preact/hooks';
import type { ToolProps } from '../chat_tools/chat_tools_panel';
import { type Folder, folderErrorKey, folderMembers, folderNameRefusal, MAX_FOLDER_NAME } from './folder_listing';
import { folderText, type FolderTextKey } from './folder_texts';

export function FolderSection({ kernel, language, peer, folders, foldersReadable, reloadFolders }: ToolProps) {
  const text = (key: FolderTextKey, values?: Record<string, string | number>) => folderText(language, key, values);
  const [note, setNote] = useState('');
  const [draft, setDraft] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const current = folders.assign.get(peer) ?? '';

  // One folder operation; true when the kernel kept it. The listing is read again either way, so a
  // folder deleted elsewhere meanwhile disappears from the screen.
  const run = async (op: Record<string, unknown>): Promise<{ ok: boolean; id?: string }> => {
    const answer = (await kernel.folderOp(op).catch(() => null)) as { ok?: unknown; error?: unknown; id?: unknown } | null;
    const ok = answer?.ok === true;
    setNote(ok ? '' : text(folderErrorKey(answer?.error)));
    await reloadFolders();
    return { ok, id: typeof answer?.id === 'string' ? answer.id : undefined };
  };
  const refuse = (key: FolderTextKey) => (setNote(text(key)), false);

  const file = (folder: string) => void run(folder === '' ? { kind: 'unassign', chat: peer } : { kind: 'assign', chat: peer, folder });
  const create = async () => {
    const refusal = folderNameRefusal(folders, draft);
    if (refusal) return refuse(refusal);
    const made = await run({ kind: 'create', name: draft.trim() });
    if (!made.ok || !made.id) return false;
    setDraft('');
    return (await run({ kind: 'assign', chat: peer, folder: made.id })).ok;
  };
  const rename = async (folder: Folder, name: string) => {
    const refusal = folderNameRefusal(folders, name, folder.id);
    if (refusal) return refuse(refusal);
    if ((await run({ kind: 'rename', id: folder.id, name: name.trim() })).ok) setRenaming(null);
    return true;
  };

  if (!foldersReadable) return <p class="error" role="alert" data-testid="folder-unreadable">{text('folder-unreadable')}</p>;
  return (
    <div class="tool-section" data-testid="folder-section">
      <label class="field">
        <span>{text('folder-of-chat')}</span>
        <select value={current} onChange={(e) => file(e.currentTarget.value)} data-testid="folder-choice">
          <option value="">{text('folder-none')}</option>
          {folders.folders.map((f) => <option key={f.id} value={f.id}>{f.name}</option>)}
        </select>
      </label>
      <h3>{text('folder-list')}</h3>
      {folders.folders.length === 0 ? <p>{text('folder-empty-list')}</p> : (
        <ul class="tool-list">
          {folders.folders.map((f) => {
            const n = folderMembers(folders, f.id).size;
            return (
              <li key={f.id} data-testid="folder-row">
                {renaming?.id === f.id ? (
                  <form onSubmit={(e) => (e.preventDefault(), void rename(f, renaming.name))}>
                    <input value={renaming.name} maxLength={MAX_FOLDER_NAME * 2} aria-label={text('folder-rename')}
                      onInput={(e) => setRenaming({ id: f.id, name: e.currentTarget.value })} data-testid="folder-rename-input" />
                    <button type="submit">{text('folder-save')}</button>
                    <button type="button" class="link" onClick={() => setRenaming(null)}>{text('folder-cancel')}</button>
                  </form>
                ) : (
                  <>
                    <strong>{f.name}</strong> <small class="hint">{n === 1 ? text('folder-count-one') : text('folder-count', { n })}</small>
                    <span class="row-actions">
                      <button class="link" onClick={() => (setDeleting(null), setRenaming({ id: f.id, name: f.name }))}>{text('folder-rename')}</button>
                      {deleting === f.id ? (
                        <button class="danger" onClick={() => void run({ kind: 'delete', id: f.id }).then(() => setDeleting(null))} data-testid="folder-delete-confirm">
                          {text('folder-delete-confirm', { name: f.name })}
                        </button>
                      ) : (
                        <button class="link" onClick={() => setDeleting(f.id)} data-testid="folder-delete">{text('folder-delete')}</button>
                      )}
                    </span>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void create())}>
        <input value={draft} maxLength={MAX_FOLDER_NAME * 2} aria-label={text('folder-new')} placeholder={text('folder-new')}
          onInput={(e) => setDraft(e.currentTarget.value)} data-testid="folder-input" />
        <button type="submit" data-testid="folder-add">{text('folder-add')}</button>
      </form>
      <p class="error" role="status" data-testid="folder-note">{note}</p>
    </div>
  );
}
