import { describe, expect, it } from 'vitest';
import { backdropOf, clampDim, dimmedBase, readBackdrops, setChatBackdrop, tooLittleContrast, useAsDefault } from '../src/chat_tools/backdrop_rules';
import { chatLinks } from '../src/chat_tools/chat_links';
import { addItem, moveItem, readChecklist, storedChecklists } from '../src/chat_tools/checklist_rules';
import { addLabel, deleteLabel, readLabels, renameLabel, setContactLabel } from '../src/chat_tools/label_rules';
import { daysUntil, readMarkedDays, setMarkedDay, upcoming } from '../src/chat_tools/marked_day_rules';
import { addForLater, readReadingList, validUrl } from '../src/chat_tools/reading_list_rules';
import { ageDays, isDue, markForReply, readReplyMarks } from '../src/chat_tools/reply_later_rules';
import { readSounds, soundOf } from '../src/platform/notification_sounds';

const DAY = 86_400_000;

describe('the checklist', () => {
  it('collapses and cuts the text, refuses an empty item and a 51st', () => {
    const one = addItem([], '  buy \n  milk  ', 'a');
    expect(one).toEqual({ items: [{ id: 'a', text: 'buy milk', done: false }] });
    expect(addItem([], ' \t ', 'b')).toEqual({ refused: 'write-first' });
    expect((addItem([], 'x'.repeat(250), 'c') as { items: { text: string }[] }).items[0].text).toHaveLength(200);
    const full = Array.from({ length: 50 }, (_, i) => ({ id: `i${i}`, text: 't', done: false }));
    expect(addItem(full, 'one more', 'z')).toEqual({ refused: 'list-full' });
  });

  it('moves an item one place and not past either end', () => {
    const items = ['a', 'b', 'c'].map((id) => ({ id, text: id, done: false }));
    const ids = (c: ReturnType<typeof moveItem>) => ('items' in c ? c.items.map((i) => i.id) : c);
    expect(ids(moveItem(items, 'b', -1))).toEqual(['b', 'a', 'c']);
    expect(ids(moveItem(items, 'c', 1))).toEqual(['a', 'b', 'c']);
    expect(ids(moveItem(items, 'a', -1))).toEqual(['a', 'b', 'c']);
  });

  it('reads one chat warily and writes it back beside the others', () => {
    const prefs = { chatTodo: { items: { p: [{ id: 'a', text: 'x' }, { id: 'a', text: 'dup' }, { text: 'no id' }], q: [{ id: 'z', text: 'keep' }] } } };
    expect(readChecklist(prefs, 'p')).toEqual([{ id: 'a', text: 'x', done: false }]);
    expect(storedChecklists(prefs, 'p', [])).toEqual({ items: { q: [{ id: 'z', text: 'keep' }] } });
  });
});

describe('labels', () => {
  const store = readLabels({ contactLabels: { labels: [{ id: 'l1', name: 'Work', color: 'blue' }, { id: 'l2', name: 'Home', color: 'pink' }], links: { c: ['l1', 'gone'] } } });

  it('reads colours and links warily', () => {
    expect(store.labels[1].color).toBe('gold');
    expect(store.links.c).toEqual(['l1']);
  });

  it.each<[string, string]>([[' ', 'label-empty'], ['x'.repeat(25), 'label-long'], ['  WORK ', 'label-taken']])('refuses the name %j with %s', (name, code) => {
    expect(addLabel(store, name, 'red', 'n')).toEqual({ refused: code });
  });

  it('renames to its own name in another case, and deleting takes it off every contact', () => {
    expect('store' in renameLabel(store, 'l1', 'WORK')).toBe(true);
    expect(renameLabel(store, 'l1', 'home')).toEqual({ refused: 'label-taken' });
    const after = deleteLabel(store, 'l1');
    expect('store' in after && after.store.links).toEqual({});
  });

  it('holds at most 30 labels and 10 per contact', () => {
    const many = { labels: Array.from({ length: 30 }, (_, i) => ({ id: `l${i}`, name: `n${i}`, color: 'gold' as const })), links: { c: Array.from({ length: 10 }, (_, i) => `l${i}`) } };
    expect(addLabel(many, 'new', 'gold', 'x')).toEqual({ refused: 'labels-full' });
    expect(setContactLabel(many, 'c', 'l20', true)).toEqual({ refused: 'labels-per-contact' });
    expect('store' in setContactLabel(many, 'c', 'l3', true)).toBe(true);
  });
});

describe('marked days', () => {
  it('accepts 29 February and refuses days a month lacks', () => {
    const days = readMarkedDays(null);
    expect('days' in setMarkedDay(days, 'c', 29, 2, 'leap')).toBe(true);
    expect(setMarkedDay(days, 'c', 31, 4, '')).toEqual({ refused: 'no-such-date' });
    expect(setMarkedDay(days, 'c', 0, 1, '')).toEqual({ refused: 'no-such-date' });
  });

  it('counts local calendar days to the next one, into next year and onto 28 February', () => {
    const now = new Date(2026, 11, 14, 23, 30);
    expect(daysUntil(14, 12, now)).toBe(0);
    expect(daysUntil(15, 12, now)).toBe(1);
    expect(daysUntil(13, 12, now)).toBe(364);
    expect(daysUntil(29, 2, new Date(2027, 1, 1))).toBe(27);
    expect(daysUntil(29, 2, new Date(2028, 1, 1))).toBe(28);
  });

  it('lists the soonest first and drops stored days that cannot be', () => {
    const days = readMarkedDays({ contactDays: { days: { a: { day: 1, month: 1 }, b: { day: 15, month: 12, label: 'x' }, c: { day: 30, month: 2 } } } });
    expect(upcoming(days, new Date(2026, 11, 14)).map((d) => [d.contact, d.in])).toEqual([['b', 1], ['a', 18]]);
  });
});

describe('the background', () => {
  it('steps dimming by 5 up to 80 and reads unknown presets as the default', () => {
    expect([-3, 7, 42, 80, 95].map(clampDim)).toEqual([0, 5, 40, 80, 80]);
    expect(backdropOf(readBackdrops({ chatBackdrop: { byChat: { p: { preset: 'neon', dim: 10 } } } }), 'p')).toEqual({ preset: 'nat', dim: 0 });
  });

  it('darkens the base colour and warns when the thread text would be faint', () => {
    expect(dimmedBase({ preset: 'sand', dim: 50 })).toBe('#5d523c');
    expect(tooLittleContrast({ preset: 'sand', dim: 0 })).toBe(true);
    expect(tooLittleContrast({ preset: 'sand', dim: 60 })).toBe(false);
    expect(tooLittleContrast({ preset: 'nat', dim: 0 })).toBe(false);
  });

  it('gives 300 chats their own and makes one chat the default for the rest', () => {
    const byChat = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`c${i}`, { preset: 'skov' as const, dim: 0 }]));
    const all = { fallback: { preset: 'nat' as const, dim: 0 }, byChat };
    expect(setChatBackdrop(all, 'new', { preset: 'rav', dim: 5 })).toEqual({ refused: 'backdrop-full' });
    expect('store' in setChatBackdrop(all, 'c1', { preset: 'rav', dim: 5 })).toBe(true);
    const made = useAsDefault(all, 'c1');
    expect('store' in made && [made.store.fallback, 'c1' in made.store.byChat]).toEqual([{ preset: 'skov', dim: 0 }, false]);
  });
});

describe('links in a chat', () => {
  const m = (id: string, ts: number, text: string, system: string | null = null) => ({ id, ts, text, system });
  const messages = [
    m('1', 1, 'see https://b.example/x and https://a.example'), m('2', 2, 'again https://b.example/x'), m('3', 3, 'https://c.example', 'notice'),
  ];

  it('lists each address once at its newest message, without notices, in either order', () => {
    const newest = chatLinks(messages, 'newest', '').links.map((l) => [l.check.href, l.messageId]);
    expect(newest).toEqual([['https://b.example/x', '2'], ['https://a.example/', '1']]);
    expect(chatLinks(messages, 'host', '').links.map((l) => l.check.shownHost)).toEqual(['a.example', 'b.example']);
    expect(chatLinks(messages, 'newest', 'A.EX').links).toHaveLength(1);
  });
});

describe('the reading list', () => {
  it.each<[string, boolean]>([
    ['https://a.example/x', true], ['http://h', true], ['HTTPS://a.example', false], ['https:///path', false], ['ftp://a.example', false],
    ['https://a.example/ x', false], [`https://a.example/${'x'.repeat(2000)}`, false],
  ])('takes %j as an address: %s', (url, ok) => expect(validUrl(url)).toBe(ok));

  it('keeps one entry per address, newest first, and refuses a 301st', () => {
    const entry = { url: 'https://a.example/', chatId: 'p', messageId: 'm', title: '  A   title ', addedAt: 5 };
    const one = addForLater([], entry);
    expect('links' in one && one.links).toEqual([{ ...entry, title: 'A title', read: false }]);
    const again = addForLater([{ ...entry, read: true }], entry);
    expect('links' in again && again.links.map((l) => l.read)).toEqual([false]);
    const full = readReadingList({ readLater: { links: Array.from({ length: 300 }, (_, i) => ({ url: `https://h${i}.example/` })) } });
    expect(addForLater(full, { ...entry, url: 'https://new.example/' })).toEqual({ refused: 'reading-full' });
    expect(addForLater([], { ...entry, url: 'javascript:alert(1)' })).toEqual({ refused: 'reading-bad' });
  });
});

describe('reply later', () => {
  it('is due once its days have passed, and marking again restarts the time', () => {
    const [mark] = readReplyMarks({ replyDue: { entries: [{ chatId: 'p', messageId: 'm', markedAt: 0, dueDays: 3 }, { chatId: 'p', messageId: 'x', dueDays: 31 }] } });
    expect([isDue(mark, 3 * DAY - 1), isDue(mark, 3 * DAY), ageDays(mark, 3 * DAY + 5)]).toEqual([false, true, 3]);
    const again = markForReply([mark], 'p', 'm', 7, 10 * DAY);
    expect('entries' in again && again.entries).toEqual([{ chatId: 'p', messageId: 'm', markedAt: 10 * DAY, dueDays: 7 }]);
  });
});

describe('notification sounds', () => {
  it('takes a chat\'s own sound, else the one for all chats, and reads bad values as the defaults', () => {
    const choice = readSounds({ sounds: { global: 'bell', perChat: { p: 'pop', q: 'siren' }, volume: 140 } });
    expect([soundOf(choice, 'p'), soundOf(choice, 'q'), choice.volume]).toEqual(['pop', 'bell', 70]);
    expect(readSounds(null)).toEqual({ global: 'chime', perChat: {}, volume: 70 });
  });
});
