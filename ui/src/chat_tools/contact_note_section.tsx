// A private note about this contact, kept only on this device: saved when it loses the focus or
// with "save"; an empty note is deleted.
import { useEffect, useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';

const MAX_NOTE = 2000;

export function ContactNoteSection({ kernel, language, peer }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1]) => toolsText(language, key);
  const [stored, setStored] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [note, setNote] = useState('');
  useEffect(() => {
    void kernel.noteGet(peer).then((answer) => {
      const got = (answer as { note?: { text?: unknown } | null } | null)?.note?.text;
      const value = typeof got === 'string' ? got : '';
      setStored(value);
      setDraft(value);
    }, () => setNote(text('note-unreadable')));
  }, [kernel, peer]);
  const save = async () => {
    if (stored === null || draft.trim() === stored.trim()) return;
    const answer = (await kernel.noteSet(peer, draft).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed'));
    setStored(draft.trim());
    setNote(text('note-saved'));
  };
  if (stored === null) return <div class="tool-section"><p class="error" role="status">{note}</p></div>;
  return (
    <div class="tool-section" data-testid="contact-note-section">
      <p class="hint">{text('note-local')}</p>
      <textarea value={draft} maxLength={MAX_NOTE + 200} rows={5} aria-label={text('note')} onInput={(e) => setDraft(e.currentTarget.value)}
        onBlur={() => void save()} data-testid="contact-note" />
      <button onClick={() => void save()} data-testid="contact-note-save">{text('save')}</button>
      <p class="status" role="status" data-testid="contact-note-status">{note}</p>
    </div>
  );
}
