import { describe, expect, it } from 'vitest';
import { pendingPhotoIds, pendingRows } from '../src/chats/pending_rows';
import { da } from '../src/i18n/dictionaries/da';
import { en } from '../src/i18n/dictionaries/en';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { photoKind, shownType } from '../src/photos/photo_kind';
import { keepUnchangedPhotos, PLACED_PHOTOS, placePhotos, readPhotoRecords, readPhotoView } from '../src/photos/photo_records';
import { photoErrorText, photoNoteText } from '../src/photos/photo_texts';
import { MAX_PHOTOS_COUNTED, photoBytesByChat } from '../src/settings/storage_use_rules';
import { dayLabel } from '../src/thread/day_label';
import { threadItems } from '../src/thread/thread_items';

const bytes = (...parts: Array<string | number[]>) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
// An ISO media file's first box: its size, "ftyp", the major brand, a version and compatible brands.
const ftyp = (major: string, ...compatible: string[]) => {
  const size = 16 + 4 * compatible.length;
  return bytes([0, 0, 0, size], 'ftyp', major, [0, 0, 0, 0], ...compatible, [0, 0, 0, 0]);
};
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

describe('telling a picked file by its first bytes', () => {
  it.each<[string, Uint8Array, string]>([
    ['a JPEG', bytes([0xff, 0xd8, 0xff, 0xe0]), 'jpeg'],
    ['a PNG', bytes(PNG, [0, 0, 0, 13]), 'png'],
    ['a GIF 87a', bytes('GIF87a', [1, 0]), 'foreign'],
    ['a GIF 89a', bytes('GIF89a', [1, 0]), 'foreign'],
    ['a WebP', bytes('RIFF', [0x24, 0, 0, 0], 'WEBPVP8 '), 'foreign'],
    ['a HEIC by its major brand', ftyp('heic', 'mif1', 'heic'), 'foreign'],
    ['a HEIF by a compatible brand only', ftyp('isom', 'mif1'), 'foreign'],
    ['an AVIF', ftyp('avif', 'mif1', 'miaf'), 'foreign'],
    ['an AVIF sequence', ftyp('avis'), 'foreign'],
    ['an MP4 video', ftyp('isom', 'iso2', 'mp41'), 'unknown'],
    // A box that claims to end before its compatible brands leaves only the major brand to read.
    ['a short box hiding a brand past its end', bytes([0, 0, 0, 8], 'ftyp', 'isom', [0, 0, 0, 0], 'heic'), 'unknown'],
    ['a RIFF that is not WebP', bytes('RIFF', [0, 0, 0, 0], 'WAVE'), 'unknown'],
    ['two JPEG bytes only', bytes([0xff, 0xd8]), 'unknown'],
    ['a PNG signature cut short', bytes(PNG.slice(0, 7)), 'unknown'],
    ['nothing', new Uint8Array(0), 'unknown'],
    ['text', bytes('hello, world'), 'unknown'],
  ])('%s is %s', (_, file, kind) => {
    expect(photoKind(file)).toBe(kind);
  });

  it('hands only JPEG and PNG bytes to the browser, each under its own type', () => {
    expect(shownType(bytes([0xff, 0xd8, 0xff]))).toBe('image/jpeg');
    expect(shownType(bytes(PNG))).toBe('image/png');
    expect(shownType(bytes('GIF89a'))).toBeNull();
    expect(shownType(bytes('<svg>'))).toBeNull();
  });
});

describe('the pending "Photo" row', () => {
  const part = (id: string, pid: string, state: string, extra: Record<string, unknown> = {}) =>
    ({ id, peer: 'ada', text: id === `${pid}-0` ? 'Photo' : '', state, attempts: 0, img: { pid, n: 0, of: 4, len: 60_000 }, ...extra });

  it.each<[string, ReturnType<typeof part>[], Record<string, unknown>]>([
    ['all parts queued', [part('p-0', 'p', 'queued'), part('p-1', 'p', 'queued')],
      { id: 'p-0', state: 'queued', error: '', photo: { pid: 'p', left: 2, of: 4 } }],
    ['one part being sent', [part('p-1', 'p', 'queued'), part('p-2', 'p', 'sending', { attempts: 1 })],
      { id: 'p-1', state: 'sending', attempts: 1, photo: { pid: 'p', left: 2, of: 4 } }],
    ['a failed part, even beside one being sent', [part('p-1', 'p', 'sending', { attempts: 3 }), part('p-2', 'p', 'failed', { attempts: 2, error: 'Something else.' })],
      { id: 'p-2', state: 'failed', attempts: 3, error: 'Photo not sent.' }],
    ['two failed parts: the first of them', [part('p-1', 'p', 'queued'), part('p-2', 'p', 'failed'), part('p-3', 'p', 'failed')],
      { id: 'p-2', state: 'failed' }],
    // An "of" the kernel left out is at least the parts that are there.
    ['parts without a count', [part('p-0', 'p', 'queued', { img: { pid: 'p' } }), part('p-1', 'p', 'queued', { img: { pid: 'p' } })],
      { photo: { pid: 'p', left: 2, of: 2 } }],
  ])('%s', (_, parts, expected) => {
    const rows = pendingRows(parts, 'ada');
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ text: '', ...expected });
  });

  it('stands in the place of its first part among the texts, one row per photo, and leaves group deliveries and other chats out', () => {
    const outbox = [
      { id: 't1', peer: 'ada', text: 'before', state: 'queued' },
      part('a-0', 'a', 'queued'),
      { id: 't2', peer: 'ada', text: 'between', state: 'sending' },
      part('b-0', 'b', 'failed'),
      part('a-1', 'a', 'sending'),
      part('c-0', 'c', 'queued', { peer: 'bo' }),
      part('d-0', 'd', 'queued', { grp: { gid: '0123456789abcdef0123456789abcdef' } }),
      part('e-0', 'e', 'sent'),
      { id: 'x', peer: 'ada', state: 'queued', img: { of: 2 } },
    ];
    const rows = pendingRows(outbox, 'ada');
    expect(rows.map((r) => [r.id, r.photo?.pid ?? r.text, r.state])).toEqual([
      ['t1', 'before', 'queued'], ['a-0', 'a', 'sending'], ['t2', 'between', 'sending'], ['b-0', 'b', 'failed'],
    ]);
    expect([...pendingPhotoIds(rows)]).toEqual(['a', 'b']);
  });
});

describe('photos in the thread', () => {
  const record = (rid: string, ts: number, extra: Record<string, unknown> = {}) => ({ rid, peer: 'ada', msgId: `m-${rid}`, ts, bytes: 100, ...extra });
  const read = (...records: unknown[]) => readPhotoRecords(records);
  const message = (id: string, ts: number) => ({ id, ts, out: false, system: null });
  const DAY = 86_400_000;
  const NOON = new Date(2026, 5, 10, 12).getTime();
  const order = (items: ReturnType<typeof threadItems>) =>
    items.map((i) => (i.kind === 'message' ? i.message.id : i.kind === 'photo' ? i.photo.rid : i.kind === 'day' ? `[${i.label}]` : `+${i.count}`));

  it('are read from the listing as untrusted input, placed at the earlier of their sent and kept times', () => {
    const records = read(
      record('a', 500, { sent: 400 }), record('b', 500, { sent: 900 }), record('c', 500, { sent: 'soon', own: 'yes', bytes: -4, expiresAt: 0 }),
      { rid: 'd', msgId: '', ts: 1 }, { msgId: 'm', ts: 1 }, null, 'photo',
    );
    expect(records.map((r) => [r.rid, r.at, r.own, r.bytes, r.expiresAt])).toEqual([['a', 400, false, 100, null], ['b', 500, false, 100, null], ['c', 500, false, 0, null]]);
    expect(readPhotoRecords({ photos: [] })).toEqual([]);
  });

  it('go before the first message with a later time: after those of the same time, at the end after the last', () => {
    const photos = placePhotos(read(record('p1', NOON - 5), record('p2', NOON), record('p3', NOON + 10), record('p4', NOON + 99)), { pendingPids: new Set(), since: null });
    const items = threadItems([message('a', NOON - 10), message('b', NOON), message('c', NOON + 10), message('d', NOON + 20)], {
      language: 'en', now: NOON, unread: { id: 'c', count: 2 }, photos,
    });
    expect(order(items)).toEqual(['[Today]', 'a', 'p1', 'b', 'p2', '+2', 'c', 'p3', 'd', 'p4']);
  });

  it('bring their own day separators, on their own or among messages', () => {
    const photos = placePhotos(read(record('old', NOON - 3 * DAY), record('y', NOON - DAY), record('t', NOON + 1)), { pendingPids: new Set(), since: null });
    expect(order(threadItems([message('a', NOON - DAY + 5), message('b', NOON)], { language: 'en', now: NOON, unread: null, photos })))
      .toEqual([`[${dayLabel('en', NOON - 3 * DAY, NOON)}]`, 'old', '[Yesterday]', 'y', 'a', '[Today]', 'b', 't']);
    expect(order(threadItems([], { language: 'da', now: NOON, unread: null, photos: photos.slice(2) }))).toEqual(['[I dag]', 't']);
  });

  it('place only the newest 50, oldest first, with ties in a fixed order', () => {
    const many = read(...Array.from({ length: 60 }, (_, i) => record(`r${String(i).padStart(2, '0')}`, 1000 + Math.floor(i / 2))));
    const placed = placePhotos([...many].reverse(), { pendingPids: new Set(), since: null });
    expect(placed).toHaveLength(PLACED_PHOTOS);
    expect(placed[0].rid).toBe('r10');
    expect(placed.map((p) => p.rid)).toEqual(many.slice(10).map((p) => p.rid));
  });

  it('leave out my own photo while its parts are in the outbox, but not a received one with the same id', () => {
    const records = read(record('mine', 1, { own: true, msgId: 'pid1' }), record('theirs', 2, { msgId: 'pid1' }), record('sent', 3, { own: true, msgId: 'pid2' }));
    expect(placePhotos(records, { pendingPids: new Set(['pid1']), since: null }).map((p) => p.rid)).toEqual(['theirs', 'sent']);
    // Hidden ones do not take a place among the 50.
    const crowd = read(...Array.from({ length: 50 }, (_, i) => record(`c${i}`, 100 + i)), record('waiting', 500, { own: true, msgId: 'pid3' }));
    expect(placePhotos(crowd, { pendingPids: new Set(['pid3']), since: null })[0].rid).toBe('c0');
  });

  it('wait for older messages to be loaded before showing photos from before them', () => {
    const records = read(record('early', 100), record('same', 200), record('late', 300));
    expect(placePhotos(records, { pendingPids: new Set(), since: 200 }).map((p) => p.rid)).toEqual(['same', 'late']);
  });

  it('keep an unchanged record as the object already drawn', () => {
    const before = read(record('a', 1), record('b', 2));
    const after = keepUnchangedPhotos(before, read(record('a', 1), record('b', 2, { bytes: 7 }), record('c', 3)));
    expect([after[0] === before[0], after[1] === before[1], after[2].rid]).toEqual([true, false, 'c']);
  });

  it('are shown from the kernel view only when both images are bytes', () => {
    const thumb = new Uint8Array([1]);
    expect(readPhotoView({ thumb, full: new Uint8Array([2]) })?.thumb).toBe(thumb);
    for (const answer of [null, {}, { thumb }, { thumb: 'AAAA', full: 'AAAA' }, [thumb, thumb]]) expect(readPhotoView(answer)).toBeNull();
  });
});

describe('photo texts', () => {
  const english = translator(LANGUAGES[0]);
  const danish = translator(LANGUAGES[1]);

  it.each([
    ['A photo arrived in a format that is not supported.', 'photo.noteFormat'],
    ['Not enough space on this device to keep the photo.', 'photo.noteQuota'],
    ['Photo could not be saved on this device.', 'photo.noteFailed'],
  ])('the note "%s" is shown in the reader\'s language', (note, key) => {
    expect(photoNoteText(english, note)).toBe(en[key]);
    expect(photoNoteText(danish, note)).toBe(da[key]);
  });

  it('a note the interface does not know is shown as it came, and a sender refusal is not taken for a note', () => {
    expect(photoNoteText(danish, 'The kernel said something new.')).toBe('The kernel said something new.');
    expect(photoNoteText(danish, en['photo.attachRate'])).toBe(en['photo.attachRate']);
    expect(photoErrorText(danish, en['photo.attachRate'])).toBe(da['photo.attachRate']);
    expect(photoErrorText(danish, 'Unknown contact.')).toBe(da['chats.error.unknown-contact']);
  });
});

describe('storage use of photos', () => {
  const listing = (n: number, size = 1000) => Array.from({ length: n }, (_, i) => ({ rid: `r${i}`, msgId: `m${i}`, ts: i, bytes: size }));

  it('adds up the bytes of each chat\'s photos, and looks at no more than 200 photos in all', async () => {
    const asked: string[] = [];
    const lists: Record<string, unknown> = { a: listing(150), b: 'broken', c: listing(60, 10), d: listing(5) };
    const bytes = await photoBytesByChat(['a', 'b', 'c', 'd', 'e'], async (peer) => {
      asked.push(peer);
      if (peer === 'b') throw new Error('Unknown call.');
      return lists[peer] ?? [];
    });
    expect(MAX_PHOTOS_COUNTED).toBe(200);
    expect(Object.fromEntries(bytes)).toEqual({ a: 150_000, c: 500 });
    expect(asked).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('stops asking once 200 photos are counted, and never asks past the first 500 chats', async () => {
    const asked: string[] = [];
    const peers = Array.from({ length: 600 }, (_, i) => `p${i}`);
    await photoBytesByChat(peers, async (peer) => (asked.push(peer), peer === 'p9' ? listing(200) : []));
    expect(asked).toHaveLength(16);
    asked.length = 0;
    const bytes = await photoBytesByChat(peers, async (peer) => (asked.push(peer), peer === 'p550' ? listing(1) : []));
    expect([asked.length, bytes.size]).toEqual([500, 0]);
    // A record without a whole, positive size counts as looked at, and adds nothing.
    const odd = await photoBytesByChat(['a', 'b'], async (peer) => (peer === 'a' ? [...listing(199), { bytes: 1.5 }, { bytes: '9' }] : listing(1)));
    expect(Object.fromEntries(odd)).toEqual({ a: 199_000 });
  });
});
