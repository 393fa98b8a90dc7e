// Own abbreviations and quick replies: added, switched off and on (abbreviations), and removed.
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { ArrowRightIcon } from '../widgets/icons';
import { personalToolsText } from './personal_tools_texts';
import { addAbbreviation, addReply, readAbbreviations, readReplies } from './writing_aid_rules';

interface AidProps {
  kernel: KernelFacade;
  language: string;
  prefs: unknown;
  prefsReadable: boolean;
  onPrefsChanged(): Promise<void>;
}

function useWrite({ kernel, language, onPrefsChanged }: AidProps) {
  const [note, setNote] = useState('');
  const write = async (op: Record<string, unknown>) => {
    const answer = (await kernel.uiPrefsOp(op).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(personalToolsText(language, 'failed')), false;
    setNote('');
    await onPrefsChanged();
    return true;
  };
  return { note, setNote, write };
}

export function AbbreviationsSection(props: AidProps) {
  const { language, prefs, prefsReadable } = props;
  const text = (key: Parameters<typeof personalToolsText>[1]) => personalToolsText(language, key);
  const all = readAbbreviations(prefs);
  const [short, setShort] = useState('');
  const [long, setLong] = useState('');
  const { note, setNote, write } = useWrite(props);
  const store = (list: unknown) => write({ kind: 'textExpand', textExpand: { list } });
  const add = async () => {
    const change = addAbbreviation(all, short, long, crypto.randomUUID());
    if ('refused' in change) return setNote(text(change.refused));
    if (await store(change.list)) (setShort(''), setLong(''));
  };
  if (!prefsReadable) return <p class="error" role="alert">{text('abbreviations-unreadable')}</p>;
  return (
    <div data-testid="abbreviations-section">
      <p class="hint">{text('abbreviations-hint')}</p>
      {all.length === 0 && <p>{text('abbreviations-none')}</p>}
      <ul class="tool-list">
        {all.map((a) => (
          <li key={a.id} data-testid="abbreviation-row">
            <label>
              <input type="checkbox" role="switch" checked={a.enabled} aria-label={`${text('on')}: ${a.short}`}
                onChange={() => void store(all.map((x) => (x.id === a.id ? { ...x, enabled: !x.enabled } : x)))} />
              <kbd>{a.short}</kbd> <ArrowRightIcon /> {a.expansion}
            </label>
            <button class="link" onClick={() => void store(all.filter((x) => x.id !== a.id))}>{text('remove')}</button>
          </li>
        ))}
      </ul>
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void add())}>
        <input value={short} maxLength={40} aria-label={text('abbreviation-short')} placeholder={text('abbreviation-short')} onInput={(e) => setShort(e.currentTarget.value)}
          data-testid="abbreviation-short" />
        <input value={long} maxLength={600} aria-label={text('abbreviation-long')} placeholder={text('abbreviation-long')} onInput={(e) => setLong(e.currentTarget.value)}
          data-testid="abbreviation-long" />
        <button type="submit" data-testid="abbreviation-add">{text('add')}</button>
      </form>
      <p class="error" role="status" data-testid="abbreviations-note">{note}</p>
    </div>
  );
}

export function QuickRepliesSection(props: AidProps) {
  const { language, prefs, prefsReadable } = props;
  const text = (key: Parameters<typeof personalToolsText>[1]) => personalToolsText(language, key);
  const all = readReplies(prefs);
  const [label, setLabel] = useState('');
  const [body, setBody] = useState('');
  const { note, setNote, write } = useWrite(props);
  const store = (items: unknown) => write({ kind: 'quickReplies', quickReplies: { items } });
  const add = async () => {
    const change = addReply(all, label, body, crypto.randomUUID());
    if ('refused' in change) return setNote(text(change.refused));
    if (await store(change.items)) (setLabel(''), setBody(''));
  };
  if (!prefsReadable) return <p class="error" role="alert">{text('replies-unreadable')}</p>;
  return (
    <div data-testid="quick-replies-section">
      <p class="hint">{text('replies-hint')}</p>
      {all.length === 0 && <p>{text('replies-none')}</p>}
      <ul class="tool-list">
        {all.map((r) => (
          <li key={r.id} data-testid="quick-reply-row">
            <strong>/{r.label}</strong> {r.text}
            <button class="link" onClick={() => void store(all.filter((x) => x.id !== r.id))}>{text('remove')}</button>
          </li>
        ))}
      </ul>
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void add())}>
        <input value={label} maxLength={60} aria-label={text('reply-label')} placeholder={text('reply-label')} onInput={(e) => setLabel(e.currentTarget.value)} />
        <textarea value={body} maxLength={2100} aria-label={text('reply-text')} placeholder={text('reply-text')} onInput={(e) => setBody(e.currentTarget.value)} />
        <button type="submit">{text('add')}</button>
      </form>
      <p class="error" role="status">{note}</p>
    </div>
  );
}
