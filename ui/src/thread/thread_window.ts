// The part of a conversation the open thread holds: the newest page at first, older pages as the
// reader scrolls back or a jump needs them. A new message re-reads only the newest page; any
// other change re-reads what is held (up to the kernel's largest page), so the work per arrival
// does not grow with the conversation's history. One read runs at a time: reports heard while it
// runs are served by one more read when it ends (the whole window if any of them asked for it).
import { useEffect, useRef, useState } from 'preact/hooks';
import { type CoalescedRead, coalescedRead } from '../kernel/coalesced_read';
import type { KernelFacade } from '../kernel/kernel_facade';
import { keepUnchanged, type Message, readMessages } from './message_view';

export const PAGE = 200;
export const MAX_PAGE = 1000;

// The held window with a fresh newest page laid over its end; when the page does not reach back
// to a message already held, the page alone (what lay between is unknown).
export function spliceNewest(held: readonly Message[], newest: readonly Message[]): Message[] {
  if (newest.length === 0) return [];
  const at = held.findIndex((m) => m.id === newest[0].id);
  return at < 0 ? [...newest] : [...held.slice(0, at), ...newest];
}

export interface ThreadWindow {
  messages: Message[];
  complete: boolean;
  loadOlder(): Promise<boolean>;
  // Loads older pages until `found` holds for the window or the conversation has no more.
  loadUntil(found: (messages: readonly Message[]) => boolean): Promise<boolean>;
  reread(): void;
  // What is held right now, for code that runs after an await (the rendered `messages` may be older).
  messagesNow(): readonly Message[];
}

export function useThreadWindow(kernel: KernelFacade, peer: string): ThreadWindow {
  const [messages, setMessages] = useState<Message[]>([]);
  const [complete, setComplete] = useState(false);
  const held = useRef<Message[]>([]);
  const live = useRef(true);
  const reads = useRef<CoalescedRead<boolean> | null>(null);
  const older = useRef<Promise<boolean> | null>(null);

  const take = (fresh: Message[], done?: boolean) => {
    const next = keepUnchanged(held.current, fresh);
    held.current = next;
    setMessages(next);
    if (done !== undefined) setComplete(done);
  };

  // `mine` says whether this chat is still the one shown.
  const readNewest = (whole: boolean, mine: () => boolean) => {
    const limit = whole ? Math.min(MAX_PAGE, Math.max(PAGE, held.current.length)) : PAGE;
    return kernel.listMessages(peer, { limit }).then((list) => {
      if (!mine()) return;
      const page = readMessages(list);
      if (whole || held.current.length === 0) take(page, page.length < limit);
      else {
        const next = spliceNewest(held.current, page);
        take(next, next.length === page.length ? page.length < limit : undefined);
      }
    });
  };

  useEffect(() => {
    let shown = true;
    live.current = true;
    held.current = [];
    const mine = () => shown;
    const chatReads = coalescedRead<boolean>((whole) => readNewest(whole, mine), (a, b) => a || b);
    reads.current = chatReads;
    chatReads.ask(true);
    const off = [kernel.onMessage(() => chatReads.ask(false)), kernel.onChanged(() => chatReads.ask(true))];
    return () => {
      shown = false;
      live.current = false;
      chatReads.stop();
      off.forEach((f) => f());
    };
  }, [kernel, peer]);

  const loadOlder = () => {
    older.current ??= (async () => {
      try {
        const oldest = held.current[0];
        if (!oldest) return false;
        const page = readMessages(await kernel.listMessages(peer, { limit: PAGE, before: oldest.id }));
        if (!live.current || held.current[0]?.id !== oldest.id) return false;
        take([...page, ...held.current], page.length < PAGE);
        return page.length > 0;
      } catch {
        return false;
      } finally {
        older.current = null;
      }
    })();
    return older.current;
  };

  const loadUntil = async (found: (messages: readonly Message[]) => boolean) => {
    while (!found(held.current)) {
      if (!(await loadOlder())) return found(held.current);
    }
    return true;
  };

  return { messages, complete, loadOlder, loadUntil, reread: () => reads.current?.ask(true), messagesNow: () => held.current };
}
