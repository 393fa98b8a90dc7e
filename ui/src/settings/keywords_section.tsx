// Keyword alerts: a message containing an active keyword (as a whole word, ignoring case)
// notifies as a keyword alert. Words are added, renamed, switched off and on, and removed.
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { addKeyword, type KeywordChange, readKeywords, removeKeyword, renameKeyword, toggleKeyword } from './keyword_rules';
import { personalToolsText } from './personal_tools_texts';

export function KeywordsSection({ kernel, language, prefs, prefsReadable, onPrefsChanged }: {
  kernel: KernelFacade; language: string; prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof personalToolsText>[1], values?: Record<string, string | number>) => personalToolsText(language, key, values);
  const list = readKeywords(prefs);
  const [word, setWord] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; word: string } | null>(null);
  const [note, setNote] = useState('');
  const apply = async (change: KeywordChange) => {
    if ('refused' in change) return setNote(text(change.refused)), false;
    const answer = (await kernel.uiPrefsOp({ kind: 'keywords', keywords: { list: change.list } }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed')), false;
    setNote('');
    await onPrefsChanged();
    return true;
  };
  if (!prefsReadable) return <p class="error" role="alert">{text('keywords-unreadable')}</p>;
  return (
    <div data-testid="keywords-section">
      <p class="hint">{text('keywords-hint')}</p>
      {list.length === 0 && <p>{text('keywords-none')}</p>}
      <ul class="tool-list">
        {list.map((k) => (
          <li key={k.id} data-testid="keyword-row">
            {renaming?.id === k.id ? (
              <form onSubmit={(e) => (e.preventDefault(), void apply(renameKeyword(list, k.id, renaming.word)).then((ok) => ok && setRenaming(null)))}>
                <input value={renaming.word} maxLength={100} aria-label={text('rename')} onInput={(e) => setRenaming({ id: k.id, word: e.currentTarget.value })} />
                <button type="submit">{text('save')}</button>
              </form>
            ) : (
              <label>
                <input type="checkbox" role="switch" checked={k.active} onChange={() => void apply(toggleKeyword(list, k.id))} />
                {k.word}
              </label>
            )}
            <span class="row-actions">
              <button class="link" onClick={() => setRenaming({ id: k.id, word: k.word })}>{text('rename')}</button>
              <button class="link" onClick={() => void apply(removeKeyword(list, k.id))}>{text('remove')}</button>
            </span>
          </li>
        ))}
      </ul>
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void apply(addKeyword(list, word, crypto.randomUUID())).then((ok) => ok && setWord('')))}>
        <input value={word} maxLength={100} aria-label={text('keyword-new')} placeholder={text('keyword-new')} onInput={(e) => setWord(e.currentTarget.value)}
          data-testid="keyword-input" />
        <button type="submit" data-testid="keyword-add">{text('add')}</button>
      </form>
      <p class="error" role="status" data-testid="keywords-note">{note}</p>
    </div>
  );
}
