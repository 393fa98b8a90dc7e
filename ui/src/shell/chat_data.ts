// The contact list and the outbox while the app is open: the contacts read at once and again on
// every new message, change and outbox report (only the newest read counts); the outbox replaced
// by each report the kernel pushes.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';

export interface ChatData {
  contacts: unknown[] | null;
  outbox: unknown[] | null;
}

export function useChatData(kernel: KernelFacade): ChatData {
  const [contacts, setContacts] = useState<unknown[] | null>(null);
  const [outbox, setOutbox] = useState<unknown[] | null>(null);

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
    readContacts();
    void kernel.outbox().then(takeOutbox, () => {});
    const off = [
      kernel.onMessage(readContacts),
      kernel.onChanged(readContacts),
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

  return { contacts, outbox };
}
