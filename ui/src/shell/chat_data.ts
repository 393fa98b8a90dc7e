// The contact list and the outbox while the app is open: the contacts read at once and again on
// every new message, change and outbox report (only the newest read counts); the outbox replaced
// by each report the kernel pushes. `changes` is the interface's change counter: it moves on with
// every new message and change the kernel reports, for screens that read their own data.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';

export interface ChatData {
  contacts: unknown[] | null;
  outbox: unknown[] | null;
  changes: number;
}

export function useChatData(kernel: KernelFacade): ChatData {
  const [contacts, setContacts] = useState<unknown[] | null>(null);
  const [outbox, setOutbox] = useState<unknown[] | null>(null);
  const [changes, setChanges] = useState(0);

  useEffect(() => {
    let live = true;
    let reading = 0;
    const readContacts = () => {
      const mine = ++reading;
      void kernel.listContacts().then((list) => {
        if (live && mine === reading && Array.isArray(list)) setContacts(list);
      }, () => {});
    };
    const takeOutbox = (list: unknown) => {
      if (live && Array.isArray(list)) setOutbox(list);
    };
    const changed = () => {
      readContacts();
      if (live) setChanges((n) => n + 1);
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
      off.forEach((f) => f());
    };
  }, [kernel]);

  return { contacts, outbox, changes };
}
