// The contact listing read while the lock screen's opening animation plays, so that the chat list
// can be drawn with the main layout's first frame instead of waiting for the kernel to walk every
// chat of a large profile first. A message, change or outbox report heard meanwhile asks for the
// read again (one at a time, however many reports come): what is handed out was always asked for
// after the last change the window heard.
import { coalescedRead } from '../kernel/coalesced_read';
import type { KernelFacade } from '../kernel/kernel_facade';

export interface ContactsAhead {
  // The newest listing if it has already arrived (it stays to be taken).
  peek(): { value: unknown } | null;
  // The newest listing's read, once; null when it was already taken or dropped.
  take(): Promise<unknown> | null;
  drop(): void;
}

interface Awaited {
  promise: Promise<unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

function awaited(): Awaited {
  const out = { settled: false } as Awaited;
  out.promise = new Promise((resolve, reject) => {
    out.resolve = resolve;
    out.reject = reject;
  });
  // Nobody may ever take it: a failure then is nobody's to hear.
  out.promise.catch(() => {});
  return out;
}

export function readContactsAhead(kernel: Pick<KernelFacade, 'listContacts' | 'onMessage' | 'onChanged' | 'onOutbox'>): ContactsAhead {
  // The listing asked for after the last change heard; a new one once that has been answered and
  // something changed again.
  let wanted = awaited();
  let arrived: { value: unknown } | null = null;
  // Taken or dropped: nothing more is handed out.
  let handed = false;
  const reads = coalescedRead((_need, current) => {
    const target = wanted;
    const answered = () => current() && target === wanted;
    return kernel.listContacts().then((value) => {
      if (!answered()) return;
      target.settled = true;
      if (!handed) arrived = { value };
      target.resolve(value);
    }, (error) => {
      if (!answered()) return;
      target.settled = true;
      target.reject(error);
    });
  });
  const changed = () => {
    if (wanted.settled) wanted = awaited();
    arrived = null;
    reads.ask();
  };
  const off = [kernel.onMessage(changed), kernel.onChanged(changed), kernel.onOutbox(changed)];
  const finish = () => {
    handed = true;
    arrived = null;
    off.splice(0).forEach((f) => f());
  };
  reads.ask();
  return {
    peek: () => arrived,
    take() {
      if (handed) return null;
      // The read that answers it may still be to come: it runs, but no change is heard any more.
      finish();
      return wanted.promise;
    },
    drop() {
      finish();
      reads.stop();
    },
  };
}
