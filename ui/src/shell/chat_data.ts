// The contact list and the outbox while the app is open: the contacts read at once and again on
// every new message, change and outbox report, one read at a time (a burst of reports costs one
// more read, not one each); the outbox replaced by each report the kernel pushes. `changes` is the
// interface's change counter: it moves on with every new message and change the kernel reports,
// for screens that read their own data. The first read may be one already under way (see
// contacts_ahead.ts).
import { useEffect, useState } from 'preact/hooks';
import { coalescedRead } from '../kernel/coalesced_read';
import type { KernelFacade } from '../kernel/kernel_facade';
import type { ContactsAhead } from './contacts_ahead';

export interface ChatData {
  contacts: unknown[] | null;
  outbox: unknown[] | null;
  changes: number;
}

type ChatDataKernel = Pick<KernelFacade, 'listContacts' | 'outbox' | 'onMessage' | 'onChanged' | 'onOutbox'>;

export interface ChatDataTaker {
  contacts(list: unknown[]): void;
  outbox(list: unknown[]): void;
  // A new message or change was reported.
  changed(): void;
}

// Follows the kernel's reports until the returned function is called; nothing is handed over after.
export function followChatData(kernel: ChatDataKernel, ahead: ContactsAhead | null | undefined, take: ChatDataTaker): () => void {
  let live = true;
  let first = ahead?.take() ?? null;
  const contactsRead = coalescedRead(() => {
    const listing = first ?? kernel.listContacts();
    first = null;
    return listing.then((list) => {
      if (live && Array.isArray(list)) take.contacts(list);
    });
  });
  const readContacts = () => contactsRead.ask();
  const takeOutbox = (list: unknown) => {
    if (live && Array.isArray(list)) take.outbox(list);
  };
  const changed = () => {
    readContacts();
    if (live) take.changed();
  };
  readContacts();
  void kernel.outbox().then(takeOutbox, () => {});
  const off = [
    kernel.onMessage(changed),
    kernel.onChanged(changed),
    kernel.onOutbox((list) => {
      takeOutbox(list);
      // A message leaving the outbox changes its chat's newest message.
      readContacts();
    }),
  ];
  return () => {
    live = false;
    contactsRead.stop();
    off.forEach((f) => f());
  };
}

export function useChatData(kernel: KernelFacade, ahead?: ContactsAhead | null): ChatData {
  // A listing that came ahead is drawn in the first frame; the read below then confirms it (or
  // brings a newer one when something changed since).
  const [contacts, setContacts] = useState<unknown[] | null>(() => {
    const ready = ahead?.peek()?.value;
    return Array.isArray(ready) ? ready : null;
  });
  const [outbox, setOutbox] = useState<unknown[] | null>(null);
  const [changes, setChanges] = useState(0);

  useEffect(
    () => followChatData(kernel, ahead, { contacts: setContacts, outbox: setOutbox, changed: () => setChanges((n) => n + 1) }),
    [kernel],
  );

  return { contacts, outbox, changes };
}
