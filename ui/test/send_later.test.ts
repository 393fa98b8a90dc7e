import { describe, expect, it } from 'vitest';
import { backOffMs, SendLaterDriver, type SendLaterKernel } from '../src/send_later/send_later_driver';
import { readScheduled, sendLaterTimes, whyNot } from '../src/send_later/send_later_items';

// A kernel that keeps the schedule as the real one does: a claim is saved before it answers and
// a claimed item is never handed out again.
function fakeKernel(items: Array<{ id: string; chatId: string; text: string; atMs: number; claimedAt?: number }>) {
  const calls: string[] = [];
  const failSend = new Set<string>();
  let cancelFailures = 0;
  const kernel: SendLaterKernel = {
    sendLaterList: async () => items.map((i) => ({ ...i })),
    sendLaterClaim: async (id) => {
      const item = items.find((i) => i.id === id);
      if (!item || item.claimedAt !== undefined) return { ok: false, error: 'claimed' };
      item.claimedAt = 1;
      return { ok: true, item };
    },
    sendLaterRelease: async (id) => {
      const item = items.find((i) => i.id === id);
      if (item) delete item.claimedAt;
      return { ok: true };
    },
    sendLaterCancel: async (id) => {
      calls.push(`cancel ${id}`);
      if (cancelFailures > 0) return (cancelFailures--, { ok: false, error: 'unsaved' });
      items.splice(items.findIndex((i) => i.id === id), 1);
      return { ok: true };
    },
    send: async (peer, text) => {
      calls.push(`send ${peer} ${text}`);
      if (failSend.has(peer)) throw new Error('offline');
      return { ok: true };
    },
  };
  return { kernel, calls, failSend, failCancels: (n: number) => (cancelFailures = n) };
}

describe('the send-later driver', () => {
  it('sends the due items in time order, ties by id, and each only once', async () => {
    let now = 1000;
    const k = fakeKernel([
      { id: 'b', chatId: 'p', text: 'two', atMs: 500 }, { id: 'a', chatId: 'q', text: 'one', atMs: 500 },
      { id: 'c', chatId: 'p', text: 'zero', atMs: 100 }, { id: 'd', chatId: 'p', text: 'later', atMs: 5000 },
    ]);
    const driver = new SendLaterDriver(k.kernel, () => now, () => true);
    await Promise.all([driver.pass(), driver.pass()]);
    expect(k.calls.filter((c) => c.startsWith('send'))).toEqual(['send p zero', 'send q one', 'send p two']);
    now = 6000;
    await driver.pass();
    await driver.pass();
    expect(k.calls.filter((c) => c.startsWith('send'))).toEqual(['send p zero', 'send q one', 'send p two', 'send p later']);
  });

  it('backs a failing chat off 15 s, 30 s, 60 s … without holding up the others', async () => {
    let now = 0;
    const k = fakeKernel([{ id: 'a', chatId: 'p', text: 'x', atMs: 0 }, { id: 'b', chatId: 'q', text: 'y', atMs: 0 }]);
    k.failSend.add('p');
    const driver = new SendLaterDriver(k.kernel, () => now, () => true);
    await driver.pass();
    expect(k.calls).toEqual(['send p x', 'send q y', 'cancel b']);
    now = 14_999;
    await driver.pass();
    expect(k.calls.filter((c) => c === 'send p x')).toHaveLength(1);
    now = 15_000;
    await driver.pass();
    now = 15_000 + 29_999;
    await driver.pass();
    expect(k.calls.filter((c) => c === 'send p x')).toHaveLength(2);
    expect([1, 2, 3, 7, 20].map(backOffMs)).toEqual([15_000, 30_000, 60_000, 600_000, 600_000]);
  });

  it('tidies up a sent item whose removal failed, never sending it again, and stops after 5 tries', async () => {
    let now = 0;
    const k = fakeKernel([{ id: 'a', chatId: 'p', text: 'x', atMs: 0 }]);
    k.failCancels(10);
    const driver = new SendLaterDriver(k.kernel, () => now, () => true);
    await driver.pass();
    expect(driver.stateOf('a')).toBe('tidying');
    for (let i = 0; i < 10; i++) {
      now += 600_000;
      await driver.pass();
    }
    expect(k.calls.filter((c) => c.startsWith('send'))).toHaveLength(1);
    expect(k.calls.filter((c) => c.startsWith('cancel'))).toHaveLength(5);
    expect(driver.stateOf('a')).toBe('sent');
  });

  it('leaves an item claimed before a reload alone, and does nothing while the page is hidden', async () => {
    const k = fakeKernel([{ id: 'a', chatId: 'p', text: 'x', atMs: 0, claimedAt: 5 }, { id: 'b', chatId: 'p', text: 'y', atMs: 0 }]);
    let visible = false;
    const driver = new SendLaterDriver(k.kernel, () => 10, () => visible);
    await driver.pass();
    expect(k.calls).toEqual([]);
    visible = true;
    await driver.pass();
    expect(k.calls).toEqual(['send p y', 'cancel b']);
  });
});

describe('scheduling', () => {
  const now = new Date(2026, 11, 14, 21, 30);

  it('offers in an hour, tonight at 8 and tomorrow at 8', () => {
    expect(sendLaterTimes(now).map((t) => [t.key, new Date(t.at).toTimeString().slice(0, 5)])).toEqual([
      ['in-hour', '22:30'], ['tonight', '20:00'], ['tomorrow', '08:00'],
    ]);
  });

  it.each<[string, number, number, string | null]>([
    ['', 1, 0, 'write-first'], ['hi', -1, 0, 'time-passed'], ['hi', 8 * 86_400_000, 0, 'too-far'], ['x'.repeat(4001), 1, 0, 'too-long'],
    ['hi', 1, 50, 'too-many'], ['hi', 7 * 86_400_000, 49, null],
  ])('%j at +%d with %d waiting: %s', (text, ahead, waiting, why) => {
    expect(whyNot(text, now.getTime() + ahead, now.getTime(), waiting)).toBe(why);
  });

  it('reads the kernel\'s list warily', () => {
    const list = [
      { id: 'a', chatId: 'p', text: ' hi ', atMs: 5, claimedAt: 3 }, { id: 'a', chatId: 'p', text: 'dup', atMs: 5 }, { id: 'b', chatId: 'p', text: '  ', atMs: 5 },
      { id: 'c', chatId: 'p', text: 'x'.repeat(4001), atMs: 5 }, { id: 'd', chatId: '', text: 'x', atMs: 5 }, { id: 'e', chatId: 'p', text: 'ok', atMs: 'soon' },
      { id: 'f', chatId: 'p', text: 'kept', atMs: 6, failed: 'too-long' },
    ];
    expect(readScheduled(list).map((i) => [i.id, i.text, i.claimedAt, i.failed])).toEqual([['a', 'hi', 3, null], ['f', 'kept', null, 'too-long']]);
  });
});
