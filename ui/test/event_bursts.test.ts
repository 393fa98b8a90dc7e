import { describe, expect, it } from 'vitest';
import { coalescedRead } from '../src/kernel/coalesced_read';
import { KernelClient } from '../src/kernel/kernel_client';
import { createFacade } from '../src/kernel/kernel_facade';
import { UnsavedNotice } from '../src/kernel/unsaved_notice';
import { notificationSounds } from '../src/platform/notification_sounds';
import type { PlayableAudio } from '../src/platform/click_sound';
import { followChatData } from '../src/shell/chat_data';
import { readContactsAhead } from '../src/shell/contacts_ahead';
import { fakeKernels, recordingEnvironment, settle } from './fake_kernel';

const BURST = 1000;

// A read whose answers the test gives by hand, in order.
function handRead<T = void>() {
  const waiting: { need: T; resolve(): void; reject(error: Error): void }[] = [];
  const needs: T[] = [];
  const run = (need: T) => {
    needs.push(need);
    return new Promise<void>((resolve, reject) => waiting.push({ need, resolve, reject }));
  };
  const next = () => {
    const read = waiting.shift();
    if (!read) throw new Error('no read is waiting');
    return read;
  };
  return { run, needs, waiting: () => waiting.length, next };
}

describe('a read asked for on every event', () => {
  it('starts a lone ask at once, and folds a burst heard meanwhile into one read after it', async () => {
    const r = handRead();
    const reads = coalescedRead(r.run);
    reads.ask();
    expect(r.needs, 'no waiting for company').toHaveLength(1);
    for (let i = 0; i < BURST; i++) reads.ask();
    expect(r.needs).toHaveLength(1);
    r.next().resolve();
    await settle();
    expect(r.needs, 'one read for the whole burst').toHaveLength(2);
    r.next().resolve();
    await settle();
    expect(r.needs).toHaveLength(2);
    reads.ask();
    expect(r.needs, 'quiet again: the next ask starts at once').toHaveLength(3);
  });

  it('keeps reading after a read that failed or threw', async () => {
    let calls = 0;
    const failures = [() => Promise.reject(new Error('Unknown call.')), () => {
      throw new Error('broken');
    }];
    const reads = coalescedRead(() => {
      const fail = failures[calls++];
      return fail ? fail() : Promise.resolve();
    });
    reads.ask();
    reads.ask();
    await settle();
    expect(calls, 'the ask heard during the failed read still ran').toBe(2);
    reads.ask();
    expect(calls, 'and a new one after a read that threw').toBe(3);
  });

  it('serves the asks heard meanwhile by one read that covers them all', async () => {
    const r = handRead<boolean>();
    const reads = coalescedRead<boolean>(r.run, (a, b) => a || b);
    reads.ask(false);
    reads.ask(false);
    reads.ask(true);
    reads.ask(false);
    r.next().resolve();
    await settle();
    expect(r.needs).toEqual([false, true]);
  });

  it('tells a read whether another was asked for after it began', async () => {
    const seen: boolean[] = [];
    const r = handRead();
    const reads = coalescedRead<void>((_need, current) => r.run().then(() => void seen.push(current())));
    reads.ask();
    reads.ask();
    r.next().resolve();
    await settle();
    r.next().resolve();
    await settle();
    expect(seen).toEqual([false, true]);
  });

  it('starts nothing once stopped, not even the read asked for meanwhile', async () => {
    const r = handRead();
    const reads = coalescedRead(r.run);
    reads.ask();
    reads.ask();
    reads.stop();
    r.next().resolve();
    await settle();
    reads.ask();
    expect(r.needs).toHaveLength(1);
  });
});

// The interface's kernel client in front of a fake kernel that answers by hand.
function kernelByHand() {
  const { open, kernels } = fakeKernels();
  const client = new KernelClient(open, recordingEnvironment());
  const kernel = createFacade(client, new UnsavedNotice({ set: () => 0, clear: () => {} }));
  client.start();
  const calls = (method: string) => kernels[0].calls.filter((c) => c.method === method);
  const answered = new Set<number>();
  const reply = async (method: string, ok: boolean, value: unknown) => {
    await settle();
    const call = calls(method).find((c) => !answered.has(c.id));
    if (!call) throw new Error(`no ${method} call is waiting`);
    answered.add(call.id);
    kernels[0].reply(ok ? { t: 'res', id: call.id, ok: true, value } : { t: 'res', id: call.id, ok: false, error: value as string });
    await settle();
  };
  const event = (channel: string, value: unknown = null) => kernels[0].reply({ t: 'ev', channel, value });
  return { kernel, calls, reply, event };
}

const contact = (last: string) => ({ id: '05aa', name: 'Ada', last });

describe('the chat list while a poll brings many messages', () => {
  function follow() {
    const k = kernelByHand();
    const shown: { contacts: unknown[] | null; changes: number } = { contacts: null, changes: 0 };
    const stop = followChatData(k.kernel, null, {
      contacts: (list) => void (shown.contacts = list),
      outbox: () => {},
      changed: () => void (shown.changes += 1),
    });
    return { ...k, shown, stop };
  }

  it(`reads the contacts twice, not ${BURST} times, and ends with the last message`, async () => {
    const f = follow();
    await f.reply('listContacts', true, [contact('before')]);
    await f.reply('outbox', true, []);
    for (let i = 1; i <= BURST; i++) f.event('api:message', { peer: '05aa', text: `m${i}` });
    await settle();
    expect(f.calls('listContacts'), 'the opening read and the one the first message started').toHaveLength(2);
    expect(f.shown.changes, 'every message still moves the change counter on').toBe(BURST);
    // The read under way answers with what the kernel had then; the one after it with the last.
    await f.reply('listContacts', true, [contact('m1')]);
    expect(f.calls('listContacts')).toHaveLength(3);
    await f.reply('listContacts', true, [contact(`m${BURST}`)]);
    expect(f.calls('listContacts')).toHaveLength(3);
    expect(f.shown.contacts).toEqual([contact(`m${BURST}`)]);
  });

  it('reads again after a read the kernel failed', async () => {
    const f = follow();
    f.event('api:changed');
    await f.reply('listContacts', false, 'kestrix is locked.');
    await f.reply('listContacts', true, [contact('after the failure')]);
    expect(f.shown.contacts).toEqual([contact('after the failure')]);
    f.event('api:outbox', []);
    await f.reply('listContacts', true, [contact('sent')]);
    expect(f.shown.contacts).toEqual([contact('sent')]);
  });

  it('hands nothing over once stopped', async () => {
    const f = follow();
    f.stop();
    await f.reply('listContacts', true, [contact('late')]);
    f.event('api:message', { peer: '05aa' });
    await settle();
    expect([f.shown.contacts, f.shown.changes, f.calls('listContacts').length]).toEqual([null, 0, 1]);
  });

  it('takes over the listing read ahead, and the read a burst heard meanwhile still waits for', async () => {
    const k = kernelByHand();
    const ahead = readContactsAhead(k.kernel);
    for (let i = 1; i <= BURST; i++) k.event('api:message', { peer: '05aa', text: `m${i}` });
    await settle();
    expect(k.calls('listContacts')).toHaveLength(1);
    let shown: unknown[] | null = null;
    followChatData(k.kernel, ahead, { contacts: (list) => void (shown = list), outbox: () => {}, changed: () => {} });
    await settle();
    expect(k.calls('listContacts'), 'the chat list reads nothing of its own while the read ahead runs').toHaveLength(1);
    await k.reply('listContacts', true, [contact('before')]);
    expect(shown, 'an answer asked for before the burst is not handed over').toBeNull();
    await k.reply('listContacts', true, [contact(`m${BURST}`)]);
    expect(shown).toEqual([contact(`m${BURST}`)]);
    expect(k.calls('listContacts')).toHaveLength(2);
  });
});

describe('notification sounds in a burst', () => {
  it('reads the preferences twice for a hundred notifications and plays the last chat\'s sound', async () => {
    const asked: unknown[] = [];
    const resolvePrefs: ((v: unknown) => void)[] = [];
    const readPrefs = () => {
      asked.push(null);
      return new Promise<unknown>((resolve) => resolvePrefs.push(resolve));
    };
    const tones: number[] = [];
    const audio = (): PlayableAudio => ({
      currentTime: 0,
      state: 'running',
      resume: () => Promise.resolve(),
      destination: {} as AudioNode,
      createOscillator: () => ({ type: 'sine', frequency: { setValueAtTime: (hz: number) => void tones.push(hz), exponentialRampToValueAtTime: () => {} }, connect: () => {}, start: () => {}, stop: () => {} }),
      createGain: () => ({ gain: { setValueAtTime: () => {}, linearRampToValueAtTime: () => {}, exponentialRampToValueAtTime: () => {} }, connect: () => {} }),
    }) as unknown as PlayableAudio;
    const sound = notificationSounds(readPrefs, audio, { getItem: () => null }, () => new Date(2026, 0, 1, 12));
    for (let i = 0; i < 100; i++) sound(i === 99 ? 'last' : `chat${i}`);
    expect(asked).toHaveLength(1);
    const answer = { sounds: { global: 'pop', perChat: { last: 'drop' }, volume: 50 } };
    resolvePrefs.shift()?.(answer);
    await settle();
    expect(asked).toHaveLength(2);
    resolvePrefs.shift()?.(answer);
    await settle();
    expect(asked).toHaveLength(2);
    // "pop" for the first notification, then "drop" (1400 Hz) for the last one heard meanwhile.
    expect(tones).toEqual([620, 1400]);
  });
});
