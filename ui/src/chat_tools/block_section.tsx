// Blocking this contact, after a confirmation: hidden (the chat leaves the list) or only muted,
// switched either way, and the block taken back.
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';

export interface Blocked {
  contactId: string;
  muteOnly: boolean;
}

// Every blocked contact once, hidden or only muted.
export function readBlocked(prefs: unknown): Blocked[] {
  const list = (prefs as { blocks?: { list?: unknown } } | null)?.blocks?.list;
  const out: Blocked[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const b = raw as Record<string, unknown> | null;
    if (b && typeof b.contactId === 'string' && !out.some((o) => o.contactId === b.contactId)) out.push({ contactId: b.contactId, muteOnly: b.muteOnly === true });
  }
  return out;
}

export function BlockSection({ language, peer, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1]) => toolsText(language, key);
  const block = readBlocked(prefs).find((b) => b.contactId === peer) ?? null;
  const [confirming, setConfirming] = useState(false);
  const [note, setNote] = useState('');
  const run = async (op: Record<string, unknown>, failure: Parameters<typeof toolsText>[1]) => {
    setNote('');
    if (!(await write(op))) setNote(text(failure));
  };
  return (
    <div class="tool-section" data-testid="block-section">
      {block ? (
        <>
          <p data-testid="block-state">{text(block.muteOnly ? 'block-muted' : 'block-hidden')}</p>
          <button onClick={() => void run({ kind: 'blockMode', contactId: peer, muteOnly: !block.muteOnly }, 'failed')}>
            {text(block.muteOnly ? 'block-hide-instead' : 'block-mute-instead')}
          </button>
          <button onClick={() => void run({ kind: 'unblock', contactId: peer }, 'unblock-failed')} data-testid="block-remove">{text('block-remove')}</button>
        </>
      ) : confirming ? (
        <>
          <button class="danger" onClick={() => void run({ kind: 'block', contactId: peer, at: Date.now(), muteOnly: true }, 'block-failed')}
            data-testid="block-confirm-muted">{`${text('block-confirm')} · ${toolsText(language, 'block-muted').toLowerCase()}`}</button>
          <button class="danger" onClick={() => void run({ kind: 'block', contactId: peer, at: Date.now() }, 'block-failed')}
            data-testid="block-confirm">{`${text('block-confirm')} · ${toolsText(language, 'block-hidden').toLowerCase()}`}</button>
          <button onClick={() => setConfirming(false)}>{text('block-cancel')}</button>
        </>
      ) : (
        <button onClick={() => setConfirming(true)} data-testid="block-start">{text('block-this')}</button>
      )}
      <p class="error" role="status" data-testid="block-note">{note}</p>
    </div>
  );
}
