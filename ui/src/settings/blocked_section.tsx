// Blocked contacts: each hidden or only muted, switched either way or unblocked from here.
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { readBlocked } from '../chat_tools/block_section';
import { toolsText } from '../chat_tools/chat_tools_texts';

export function BlockedSection({ kernel, language, prefs, prefsReadable, nameOf, onPrefsChanged }: {
  kernel: KernelFacade; language: string; prefs: unknown; prefsReadable: boolean; nameOf(id: string): string; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const [note, setNote] = useState('');
  const run = async (op: Record<string, unknown>, failure: Parameters<typeof toolsText>[1]) => {
    const answer = (await kernel.uiPrefsOp(op).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text(failure));
    setNote('');
    await onPrefsChanged();
  };
  if (!prefsReadable) return <p class="error" role="alert">{text('unreadable', { what: text('blocked').toLowerCase() })}</p>;
  const blocked = readBlocked(prefs);
  return (
    <div data-testid="blocked-section">
      {blocked.length === 0 ? <p>{text('blocked-none')}</p> : (
        <ul class="tool-list">
          {blocked.map((b) => (
            <li key={b.contactId} data-testid="blocked-row">
              <strong>{nameOf(b.contactId)}</strong> <span>{text(b.muteOnly ? 'block-muted' : 'block-hidden')}</span>
              <span class="row-actions">
                <button class="link" onClick={() => void run({ kind: 'blockMode', contactId: b.contactId, muteOnly: !b.muteOnly }, 'failed')}>
                  {text(b.muteOnly ? 'block-hide-instead' : 'block-mute-instead')}
                </button>
                <button class="link" onClick={() => void run({ kind: 'unblock', contactId: b.contactId }, 'unblock-failed')} data-testid="blocked-remove">
                  {text('block-remove')}
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
