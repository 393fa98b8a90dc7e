// A development page over the kernel facade: the kernel's answers, an account, contacts, messages
// and the lock. The real screens replace it; until then it is how the kernel is tried in a browser.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { LockScreen } from '../lock/lock_screen';
import { UNSAVED_DISMISS, UNSAVED_TEXT } from '../kernel/unsaved_notice';

interface Account {
  id: string;
  link: string;
}
interface Contact {
  id: string;
  name: string;
}
interface MessageRow {
  peer: string;
  text: string;
  out: boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function readAccount(v: unknown): Account | null {
  if (typeof v !== 'object' || v === null) return null;
  const a = v as Record<string, unknown>;
  return typeof a.id === 'string' ? { id: a.id, link: text(a.link) } : null;
}

function readContacts(v: unknown): Contact[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((c) => (c && typeof c.id === 'string' ? [{ id: c.id, name: text(c.name) }] : []));
}

function readMessage(v: unknown): MessageRow | null {
  if (typeof v !== 'object' || v === null) return null;
  const m = v as Record<string, unknown>;
  return typeof m.peer === 'string' && typeof m.text === 'string' ? { peer: m.peer, text: m.text, out: m.out === true } : null;
}

export function DevPage({ kernel, t }: { kernel: KernelFacade; t: Translate }) {
  const [about, setAbout] = useState('');
  const [net, setNet] = useState('');
  const [locked, setLocked] = useState<boolean | null>(null);
  const [lockEnabled, setLockEnabled] = useState(false);
  const [account, setAccount] = useState<Account | null | undefined>(undefined);
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [problem, setProblem] = useState('');
  const [unsaved, setUnsaved] = useState(false);
  const [linkInput, setLinkInput] = useState('');
  const [draft, setDraft] = useState('');
  const [code, setCode] = useState('');

  const attempt = useCallback(async (step: () => Promise<void>) => {
    setProblem('');
    try {
      await step();
    } catch (e) {
      setProblem(messageOf(e));
    }
  }, []);

  const refresh = useCallback(
    () =>
      attempt(async () => {
        const view = (await kernel.about()) as Record<string, unknown>;
        setAbout(`${text(view.version)} on ${text(view.platform)}`);
        const lock = (await kernel.lockState()) as { locked?: boolean; enabled?: boolean };
        setLocked(lock.locked === true);
        setLockEnabled(lock.enabled === true);
        if (lock.locked) return;
        setAccount(readAccount(await kernel.getAccount()));
        setContacts(readContacts(await kernel.listContacts()));
      }),
    [kernel, attempt],
  );

  useEffect(() => {
    void refresh();
    const off = [
      kernel.onNet((v) => setNet(text((v as { state?: unknown } | null)?.state))),
      kernel.onLock((v) => {
        const view = v as { locked?: boolean; enabled?: boolean } | null;
        setLocked(view?.locked === true);
        setLockEnabled(view?.enabled === true);
      }),
      kernel.onChanged(() => void refresh()),
      kernel.onMessage((v) => {
        const m = readMessage(v);
        if (m) setMessages((list) => [...list, m]);
      }),
      kernel.onUnsaved(setUnsaved),
    ];
    return () => off.forEach((f) => f());
  }, [kernel, refresh]);

  const peer = contacts[0]?.id;
  return (
    <main class="dev">
      <h1>kestrix — development page</h1>
      <p data-testid="about">{about ? `The kernel answers: ${about}` : 'Waiting for the kernel…'}</p>
      <p data-testid="net">Network: {net || 'unknown'}</p>
      {problem && <p role="alert" data-testid="problem">{problem}</p>}
      {unsaved && (
        <p role="status">
          {UNSAVED_TEXT} <button onClick={() => kernel.dismissUnsaved()}>{UNSAVED_DISMISS}</button>
        </p>
      )}

      {locked ? (
        <LockScreen kernel={kernel} t={t} onOpened={() => void refresh()} />
      ) : account === null ? (
        <button data-testid="create-account" onClick={() => attempt(async () => { await kernel.createAccount(); await refresh(); })}>
          Create account
        </button>
      ) : account ? (
        <>
          <section aria-label="Account">
            <p>
              Your link: <code data-testid="account-link">{account.link}</code>
            </p>
          </section>
          <section aria-label="Contacts">
            <label>
              Contact's link or ID <input value={linkInput} onInput={(e) => setLinkInput(e.currentTarget.value)} data-testid="contact-link" />
            </label>
            <button data-testid="add-contact" onClick={() => attempt(async () => { await kernel.addContact(linkInput, ''); setLinkInput(''); await refresh(); })}>
              Add contact
            </button>
            <ul data-testid="contacts">
              {contacts.map((c) => (
                <li key={c.id}>{c.name || c.id}</li>
              ))}
            </ul>
          </section>
          {peer && (
            <section aria-label="Message">
              <label>
                Message <input value={draft} onInput={(e) => setDraft(e.currentTarget.value)} data-testid="message-text" />
              </label>
              <button data-testid="send" onClick={() => attempt(async () => { await kernel.send(peer, draft); setMessages((l) => [...l, { peer, text: draft.trim(), out: true }]); setDraft(''); })}>
                Send
              </button>
            </section>
          )}
          <ul data-testid="messages">
            {messages.map((m, i) => (
              <li key={i} class={m.out ? 'out' : 'in'}>
                {m.out ? 'Sent' : 'Received'}: {m.text}
              </li>
            ))}
          </ul>
          <section aria-label="Lock">
            <p data-testid="lock-state">Code lock: {lockEnabled ? 'on' : 'off'}</p>
            <label>
              New code <input type="password" value={code} onInput={(e) => setCode(e.currentTarget.value)} data-testid="lock-code" />
            </label>
            <button data-testid="set-lock" onClick={() => attempt(async () => { setLockEnabled(((await kernel.setLock(null, code)) as { enabled?: boolean }).enabled === true); setCode(''); })}>Set code</button>
            <button data-testid="lock-now" onClick={() => attempt(async () => { await kernel.lockNow(); })}>Lock now</button>
          </section>
        </>
      ) : null}
    </main>
  );
}
