import { describe, expect, it, vi } from 'vitest';
import { dayLine, fetchMemberCount, readMemberCount, summarise } from '../src/owner/member_count';
import { MemberCountFeed, REFRESH_MS, unlockWithKey } from '../src/owner/member_count_feed';
import { isOwnerChord, normaliseOwnerKey, type OwnerKey, ownerFragment } from '../src/owner/owner_key';
import { ownerRelayOrigin } from '../src/owner/owner_relay';
import { KEY_ITEM, ownerStore, UNLOCK_EVENT, UNLOCKED_ITEM } from '../src/owner/owner_store';
import { aesGcmCipher } from '../src/platform/secret_cipher';
import { manualClock } from './manual_clock';

const KEY = 'owner-key-0123456789';
const RELAY = 'https://relay.example';
const week = { total: 1234, days: [
  { day: '2026-12-13', count: 5 }, { day: '2026-12-12', count: 9 }, { day: '2026-12-11', count: 0 },
] };

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() { return this.items.size; }
  clear() { this.items.clear(); }
  getItem(k: string) { return this.items.get(k) ?? null; }
  key(i: number) { return [...this.items.keys()][i] ?? null; }
  removeItem(k: string) { this.items.delete(k); }
  setItem(k: string, v: string) { this.items.set(k, String(v)); }
}

async function testCipher() {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  return aesGcmCipher(async () => key);
}

async function harness(answer: (url: string, init: RequestInit) => Promise<Response>) {
  const storage = new MemoryStorage();
  const events = new EventTarget();
  const unlockEvents: string[] = [];
  events.addEventListener(UNLOCK_EVENT, () => unlockEvents.push(storage.getItem(UNLOCKED_ITEM) ?? 'gone'));
  const store = ownerStore(storage, await testCipher(), events);
  const requests: { url: string; init: RequestInit }[] = [];
  const fetchFn = ((url: string, init: RequestInit) => {
    requests.push({ url, init });
    return answer(url, init);
  }) as unknown as typeof fetch;
  const { timers, advance } = manualClock();
  let hidden = false;
  const visibilityListeners = new Set<() => void>();
  const page = {
    hidden: () => hidden,
    onChange: (fn: () => void) => (visibilityListeners.add(fn), () => visibilityListeners.delete(fn)),
  };
  const setHidden = (h: boolean) => {
    hidden = h;
    visibilityListeners.forEach((fn) => fn());
  };
  const feed = new MemberCountFeed(store, RELAY, fetchFn, timers, page);
  return { storage, store, requests, fetchFn, feed, advance, setHidden, unlockEvents };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const json = (value: unknown, status = 200) => Promise.resolve(new Response(JSON.stringify(value), { status }));

describe('owner keys', () => {
  it('are at least 16 characters after trimming; a shorter one is never sent', async () => {
    expect(normaliseOwnerKey(`  ${KEY}\n`)).toBe(KEY);
    expect(normaliseOwnerKey('a'.repeat(15))).toBeNull();
    expect(normaliseOwnerKey(`  ${'a'.repeat(15)}  `)).toBeNull();
    expect(normaliseOwnerKey(42)).toBeNull();
    const h = await harness(() => json(week));
    expect(await unlockWithKey('a'.repeat(15), RELAY, h.fetchFn, h.store)).toBeNull();
    await h.feed.tryKey('b'.repeat(15));
    expect(h.requests).toEqual([]);
  });

  it.each([
    ['#owner=' + encodeURIComponent('key with spaces & more'), { present: true, key: 'key with spaces & more' }],
    ['#owner=short', { present: true, key: null }],
    ['#owner=%E0%A4%A', { present: true, key: null }],
    ['#other=' + KEY, { present: false, key: null }],
    ['', { present: false, key: null }],
  ])('fragment %s', (hash, expected) => {
    expect(ownerFragment(hash)).toEqual(expected);
  });

  it('the chord is Ctrl+Shift+Alt+O by physical key, without Meta', () => {
    const chord = { code: 'KeyO', ctrlKey: true, shiftKey: true, altKey: true, metaKey: false, repeat: false };
    expect(isOwnerChord(chord)).toBe(true);
    expect(isOwnerChord({ ...chord, metaKey: true })).toBe(false);
    expect(isOwnerChord({ ...chord, altKey: false })).toBe(false);
    expect(isOwnerChord({ ...chord, code: 'KeyP' })).toBe(false);
    expect(isOwnerChord({ ...chord, repeat: true })).toBe(false);
  });

  it.each([
    ['https://relay.example', 'https://relay.example'],
    ['https://relay.example/', 'https://relay.example'],
    ['http://127.0.0.1:8378', 'http://127.0.0.1:8378'],
    ['http://relay.example', null],
    ['https://user:pw@relay.example', null],
    ['https://relay.example/path', null],
    ['not a url', null],
  ])('relay %s → %s', (configured, expected) => {
    expect(ownerRelayOrigin(configured)).toBe(expected);
  });
});

describe('the statistics answer', () => {
  const day = (d: string, c: unknown = 1) => ({ day: d, count: c });
  it.each([
    ['a week', { total: 0, days: Array.from({ length: 7 }, (_, i) => day(`2026-12-0${i + 1}`)) }, true],
    ['one day', { total: 999_999_999, days: [day('2024-02-29', 999_999_999)] }, true],
    ['eight days', { total: 1, days: Array.from({ length: 8 }, () => day('2026-12-01')) }, false],
    ['no days', { total: 1, days: [] }, false],
    ['total too large', { total: 1_000_000_000, days: [day('2026-12-01')] }, false],
    ['negative count', { total: 1, days: [day('2026-12-01', -1)] }, false],
    ['fractional total', { total: 1.5, days: [day('2026-12-01')] }, false],
    ['count as text', { total: 1, days: [day('2026-12-01', '1')] }, false],
    ['no such date', { total: 1, days: [day('2026-02-30')] }, false],
    ['not a leap year', { total: 1, days: [day('2025-02-29')] }, false],
    ['short form', { total: 1, days: [day('2026-2-3')] }, false],
    ['an extra key', { total: 1, days: [{ day: '2026-12-01', count: 1, more: 1 }] }, false],
    ['a list', [1, 2], false],
  ])('%s', (_, value, good) => {
    expect(readMemberCount(value) !== null).toBe(good);
  });

  it('sums today, the week and the best day, and writes each day with its own weekday', () => {
    expect(summarise(week)).toEqual({ total: 1234, today: 5, lastSeven: 14, best: 9 });
    expect(dayLine(week.days[0], 'en')).toBe('Sun 13/12: 5');
    expect(dayLine(week.days[1], 'da')).toBe('lør 12/12: 9');
    expect(dayLine({ day: '2027-01-05', count: 0 }, 'en')).toBe('Tue 5/1: 0');
  });

  it('asks without credentials, cache or referrer, with the key as a bearer', async () => {
    const h = await harness(() => json(week));
    const result = await fetchMemberCount(h.fetchFn, RELAY, KEY as OwnerKey);
    expect(result).toEqual({ ok: true, stats: week });
    expect(h.requests[0].url).toBe('https://relay.example/v1/member-count');
    expect(h.requests[0].init).toMatchObject({
      method: 'GET', headers: { authorization: `Bearer ${KEY}` }, credentials: 'omit', cache: 'no-store', referrerPolicy: 'no-referrer',
    });
  });

  it.each([
    ['a refusal', 'status', () => json({}, 401)],
    ['an unreadable answer', 'invalid', () => Promise.resolve(new Response('{"total":', { status: 200 }))],
    ['an overlong answer', 'invalid', () => Promise.resolve(new Response(' '.repeat(5000), { status: 200 }))],
    ['no network', 'network', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('%s fails as %s', async (_, failure, answer) => {
    const h = await harness(answer as () => Promise<Response>);
    expect(await fetchMemberCount(h.fetchFn, RELAY, KEY as OwnerKey)).toEqual({ ok: false, failure });
  });
});

describe('unlocking and the stored key', () => {
  it('a key the relay takes is stored sealed and announced; a refused one is not kept', async () => {
    const refused = await harness(() => json({}, 401));
    expect(await unlockWithKey(KEY, RELAY, refused.fetchFn, refused.store)).toEqual({ ok: false, failure: 'status' });
    expect(refused.storage.length).toBe(0);
    expect(refused.unlockEvents).toEqual([]);

    const h = await harness(() => json(week));
    await unlockWithKey(` ${KEY} `, RELAY, h.fetchFn, h.store);
    expect(h.storage.getItem(UNLOCKED_ITEM)).toBe('1');
    const stored = h.storage.getItem(KEY_ITEM) ?? '';
    expect(stored).not.toContain(KEY);
    expect(await h.store.key()).toBe(KEY);
    expect(h.unlockEvents).toEqual(['1']);
    h.store.forget();
    expect(h.storage.length).toBe(0);
    expect(h.unlockEvents).toEqual(['1', 'gone']);
  });

  it('a key an older version stored as it was is read, then sealed; a tampered one is not', async () => {
    const h = await harness(() => json(week));
    h.storage.setItem(KEY_ITEM, KEY);
    expect(await h.store.key()).toBe(KEY);
    const sealed = h.storage.getItem(KEY_ITEM) ?? '';
    expect(sealed.startsWith('v1.')).toBe(true);
    expect(await h.store.key()).toBe(KEY);
    const flipped = sealed.slice(0, -3) + (sealed.at(-3) === 'A' ? 'B' : 'A') + sealed.slice(-2);
    h.storage.setItem(KEY_ITEM, flipped);
    expect(await h.store.key()).toBeNull();
  });
});

describe('the feed', () => {
  it('fetches at once, every five minutes and when shown again; hiding drops the request', async () => {
    let release: (r: Response) => void = () => {};
    const h = await harness(() => new Promise<Response>((done, fail) => {
      release = done;
      h.requests.at(-1)?.init.signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')));
    }));
    await h.store.remember(KEY as OwnerKey);
    const stop = h.feed.start();
    // Opening the sealed key takes the browser's crypto a moment of its own.
    await vi.waitFor(() => expect(h.requests.length).toBe(1));
    release(new Response(JSON.stringify(week)));
    await vi.waitFor(() => expect(h.feed.state.stats?.total).toBe(1234));

    await h.advance(REFRESH_MS);
    await vi.waitFor(() => expect(h.requests.length).toBe(2));
    h.setHidden(true);
    await settle();
    expect(h.requests[1].init.signal?.aborted).toBe(true);
    expect(h.feed.state).toMatchObject({ failure: null, busy: false, stats: { total: 1234 } });
    h.setHidden(false);
    await vi.waitFor(() => expect(h.requests.length).toBe(3));
    stop();
    await h.advance(REFRESH_MS * 2);
    expect(h.requests.length).toBe(3);
  });

  it('gives up after 10 s and says the network failed', async () => {
    const h = await harness((_, init) => new Promise((_, fail) => {
      init.signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')));
    }));
    await h.store.remember(KEY as OwnerKey);
    h.feed.start();
    await vi.waitFor(() => expect(h.feed.state.busy).toBe(true));
    await h.advance(9_999);
    expect(h.feed.state.busy).toBe(true);
    await h.advance(1);
    await settle();
    expect(h.feed.state).toMatchObject({ busy: false, failure: 'network' });
  });

  it('a key typed in the sheet is remembered when taken; forgetting drops a late answer', async () => {
    let release: (r: Response) => void = () => {};
    const h = await harness(() => new Promise<Response>((done) => (release = done)));
    const trying = h.feed.tryKey(KEY);
    await settle();
    expect(h.feed.state.busy).toBe(true);
    expect(h.storage.length).toBe(0);
    release(new Response(JSON.stringify(week)));
    await trying;
    expect(h.feed.state).toMatchObject({ unlocked: true, hasKey: true, stats: { total: 1234 } });

    void h.feed.refresh();
    await vi.waitFor(() => expect(h.requests.length).toBe(2));
    h.feed.forget();
    release(new Response(JSON.stringify({ ...week, total: 99 })));
    await settle();
    expect(h.feed.state).toEqual({ unlocked: false, hasKey: false, stats: null, failure: null, busy: false });
    expect(h.storage.length).toBe(0);
  });
});
