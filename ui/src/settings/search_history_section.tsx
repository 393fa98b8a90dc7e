// The search history: kept searches (fixed ones stay longest), fixed, unfixed or removed; turning
// it off deletes all of them after a confirmation.
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { personalToolsText } from './personal_tools_texts';
import { forget, readSearchHistory, type SearchHistory, setFixed, turnOff, turnOn } from './search_history_rules';

export function SearchHistorySection({ kernel, language, prefs, prefsReadable, onPrefsChanged }: {
  kernel: KernelFacade; language: string; prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof personalToolsText>[1]) => personalToolsText(language, key);
  const history = readSearchHistory(prefs);
  const [confirming, setConfirming] = useState(false);
  const [note, setNote] = useState('');
  const store = async (next: SearchHistory) => {
    const answer = (await kernel.uiPrefsOp({ kind: 'searchHistory', searchHistory: next }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed'));
    setNote('');
    setConfirming(false);
    await onPrefsChanged();
  };
  if (!prefsReadable) return <p class="error" role="alert">{text('history-unreadable')}</p>;
  return (
    <div data-testid="search-history-section">
      <label class="switch">
        <input type="checkbox" role="switch" checked={history.enabled}
          onChange={(e) => (e.currentTarget.checked ? void store(turnOn(history)) : (e.currentTarget.checked = true, setConfirming(true)))}
          data-testid="search-history-switch" />
        {text('history-switch')}
      </label>
      {confirming && (
        <button class="danger" onClick={() => void store(turnOff())} data-testid="search-history-off">{text('history-off-confirm')}</button>
      )}
      {history.items.length === 0 ? <p>{text('history-none')}</p> : (
        <ul class="tool-list">
          {history.items.map((e) => (
            <li key={e.query} data-testid="search-history-row">
              {e.query}{e.fixed && <small> · {text('fixed')}</small>}
              <span class="row-actions">
                <button class="link" onClick={() => void store(setFixed(history, e.query, !e.fixed))}>{text(e.fixed ? 'unfix' : 'fix')}</button>
                <button class="link" onClick={() => void store(forget(history, e.query))}>{text('remove')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
