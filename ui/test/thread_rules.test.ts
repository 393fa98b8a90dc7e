import { describe, expect, it } from 'vitest';
import { dayLabel } from '../src/thread/day_label';
import { insertShortcode, matchShortcodes, SHORTCODES, shortcodeQuery } from '../src/thread/emoji_shortcodes';
import { checkLink, splitLinks } from '../src/thread/link_risk';
import { pickable, readReactions, REACTIONS } from '../src/thread/reactions';
import { quotedSender, readQuote, replyExcerpt } from '../src/thread/reply_excerpt';
import { threadItems, unreadMarker } from '../src/thread/thread_items';
import { chatSecurity, keepUnchanged, readMessages } from '../src/thread/message_view';
import { timeLeft } from '../src/thread/time_left';
import { arrivals } from '../src/thread/arrivals';
import { spliceNewest } from '../src/thread/thread_window';
import { findMatches, mergeOlderMatches, messageOnDay } from '../src/thread/find_in_chat';
import { infoRows, replyChain, sizeText } from '../src/thread/message_info';

const at = (y: number, mo: number, d: number, h = 12) => new Date(y, mo - 1, d, h).getTime();
const NOW = at(2026, 12, 14, 9); // a Monday

describe('day separators', () => {
  it.each<[number, string, string]>([
    [at(2026, 12, 14, 0), 'Today', 'I dag'],
    [at(2026, 12, 13, 23), 'Yesterday', 'I går'],
    [at(2026, 12, 12), 'Saturday', 'Lørdag'],
    [at(2026, 12, 8), 'Tuesday', 'Tirsdag'],
    [at(2026, 12, 7), '7 December', '7. december'],
    [at(2025, 12, 30), '30 December 2025', '30. december 2025'],
  ])('%s reads in English and Danish', (ms, english, danish) => {
    expect(dayLabel('en', ms, NOW)).toBe(english);
    expect(dayLabel('da', ms, NOW)).toBe(danish);
  });

  it('fall on local calendar days, and the unread separator sits before the first unread', () => {
    const m = (id: string, ts: number, out = false, system: string | null = null) => ({ id, ts, out, system });
    const messages = [
      m('a', at(2026, 12, 13, 22)), m('b', at(2026, 12, 13, 23), true), m('c', at(2026, 12, 14, 0, )),
      m('n', at(2026, 12, 14, 1), false, 'info'), m('d', at(2026, 12, 14, 2)),
    ];
    const unread = unreadMarker(messages, 2);
    expect(unread).toEqual({ id: 'c', count: 2 });
    const items = threadItems(messages, { language: 'en', now: NOW, unread });
    expect(items.map((i) => (i.kind === 'message' ? i.message.id : i.kind === 'day' ? i.label : i.kind === 'unread' ? `${i.count} new` : i.photo.rid)))
      .toEqual(['Yesterday', 'a', 'b', 'Today', '2 new', 'c', 'n', 'd']);
  });

  it.each<[number, { id: string; count: number } | null]>([
    [0, null], [1, { id: 'd', count: 1 }], [9, { id: 'a', count: 3 }],
  ])('an unread count of %i marks', (n, expected) => {
    const messages = [
      { id: 'a', ts: 1, out: false, system: null }, { id: 'b', ts: 2, out: true, system: null },
      { id: 'c', ts: 3, out: false, system: null }, { id: 'x', ts: 4, out: false, system: 'gap' }, { id: 'd', ts: 5, out: false, system: null },
    ];
    expect(unreadMarker(messages, n)).toEqual(expected);
  });
});

describe('reply quotes', () => {
  it('clean an incoming excerpt of hidden and reordering characters, controls and excess', () => {
    expect(readQuote({ id: 'm1', senderId: '05ab', excerpt: 'a\u202Eb\u200Bc\u2066d\uFEFF\n\t e\u0085f' })?.excerpt).toBe('abcd e f');
    const long = readQuote({ id: 'm1', excerpt: '👍🏽'.repeat(200) });
    expect(long?.excerpt).toBe('👍🏽'.repeat(140));
    expect(long?.truncated).toBe(true);
    const units = readQuote({ id: 'm1', excerpt: 'x'.repeat(5000) });
    expect(units?.excerpt.length).toBeLessThanOrEqual(1024);
    expect(units?.truncated).toBe(true);
    // A cut at 4096 units never leaves half a surrogate pair to be drawn as a box.
    const pairs = readQuote({ id: 'm1', excerpt: `${'a'.repeat(4095)}😀` });
    expect(pairs?.excerpt.endsWith('\uD83D')).toBe(false);
    expect(readQuote({ id: 'm1', excerpt: 'short', truncated: true })?.truncated).toBe(true);
  });

  it.each<[unknown]>([[null], ['m1'], [{ excerpt: 'x' }], [{ id: '' }], [{ id: 'i'.repeat(129), excerpt: 'x' }], [{ id: 5 }]])(
    'draw no quote for %j', (reply) => expect(readQuote(reply)).toBeNull());

  it('name the quoted sender', () => {
    const me = `05${'a'.repeat(64)}`;
    const them = `05${'b'.repeat(64)}`;
    expect(quotedSender(` ${me.toUpperCase()} `, me, them)).toBe('you');
    expect(quotedSender('self', me, them)).toBe('you');
    expect(quotedSender(them, me, them)).toBe('contact');
    expect(quotedSender(`05${'c'.repeat(64)}`, me, them)).toBe('unknown');
    expect(quotedSender('', me, them)).toBe('unknown');
  });

  it('send an excerpt of at most 120 characters with white space collapsed', () => {
    expect(replyExcerpt('  hello \n\n world ')).toEqual({ excerpt: 'hello world', truncated: false });
    expect(replyExcerpt('é'.repeat(130))).toEqual({ excerpt: 'é'.repeat(120), truncated: true });
  });
});

describe('links', () => {
  it.each<[string, string, string[], string?]>([
    ['https://example.org/a?b=c', 'low', []],
    ['http://example.org:8080/x', 'medium', ['port', 'plain-http']],
    ['https://xn--80ak6aa92e.com/', 'high', ['punycode'], 'аррӏе.com'],
    ['https://xn--pple-43d.com/', 'high', ['punycode', 'mixed-script'], 'аpple.com'],
    ['https://192.168.1.1/admin', 'high', ['ip']],
    ['https://[2001:db8::1]/', 'high', ['ip']],
    ['https://bank.example@evil.example/', 'high', ['userinfo']],
    ['https://a.b.c.d.e.example/', 'medium', ['long-host']],
    [`https://${'x'.repeat(41)}.dk/`, 'medium', ['long-host']],
    ['http://localhost:5173/', 'medium', ['port']],
    ['http://app.localhost/', 'low', []],
    ['https://example.org:443/', 'low', []],
  ])('%s is %s risk', (href, risk, findings, shown) => {
    const check = checkLink(href);
    expect(check?.risk).toBe(risk);
    expect(check?.findings).toEqual(findings);
    if (shown) expect(check?.shownHost).toBe(shown);
  });

  it('are found in text without the sentence around them', () => {
    expect(splitLinks('see https://example.org/x. and (https://en.wikipedia.org/wiki/Foo_(bar)) or javascript:alert(1)')).toEqual([
      { link: false, text: 'see ' }, { link: true, text: 'https://example.org/x' }, { link: false, text: '. and (' },
      { link: true, text: 'https://en.wikipedia.org/wiki/Foo_(bar)' }, { link: false, text: ') or javascript:alert(1)' },
    ]);
    expect(checkLink('javascript:alert(1)')).toBeNull();
    expect(checkLink('file:///etc/passwd')).toBeNull();
  });
});

describe('emoji short names', () => {
  it('holds the 102 names of the table', () => expect(SHORTCODES).toHaveLength(102));

  it.each<[string, number, { start: number; prefix: string } | null]>([
    [':sm', 3, { start: 0, prefix: 'sm' }],
    ['hi :+1', 6, { start: 3, prefix: '+1' }],
    ['hi :s', 5, null],
    ['a:sm', 4, null],
    ['`code :sm', 9, null],
    ['`code` :sm', 10, { start: 7, prefix: 'sm' }],
    [':Sm', 3, null],
  ])('%j with the caret at %i', (text, caret, query) => expect(shortcodeQuery(text, caret)).toEqual(query));

  it('offer the exact name first, then the rest in sorted order, at most six', () => {
    expect(matchShortcodes('smile').map(([n]) => n)).toEqual(['smile', 'smiley']);
    expect(matchShortcodes('s').length).toBeLessThanOrEqual(6);
    expect(matchShortcodes('su').map(([n]) => n)).toEqual(['sun', 'sunflower', 'sunglasses']);
    expect(matchShortcodes('x').map(([n]) => n)).toEqual(['x']);
    expect(insertShortcode('hi :thu!', { start: 3, prefix: 'thu' }, 7, '👍')).toEqual({ text: 'hi 👍 !', caret: 6 });
  });
});

describe('reactions', () => {
  it('read the summary warily and offer only the eight on a full message', () => {
    const read = readReactions([{ emoji: '🔥', count: 2, mine: true }, { emoji: '💩', count: 1 }, { emoji: '🔥', count: 9 }, 'x', { emoji: '👍', count: -3 }]);
    expect(read).toEqual([{ emoji: '🔥', count: 2, mine: true }, { emoji: '👍', count: 1, mine: false }]);
    const full = REACTIONS.slice(0, 8).map(([emoji]) => ({ emoji, count: 1, mine: false }));
    expect(REACTIONS.filter(([e]) => pickable(full, e))).toHaveLength(8);
    expect(pickable(full, REACTIONS[11][0])).toBe(false);
    expect(pickable(full.slice(1), REACTIONS[11][0])).toBe(true);
  });
});

describe('the chat security shown', () => {
  it('follows the newest message that says, the weak flag winning over its tag', () => {
    const read = readMessages([
      { id: 'a', text: 'x', ts: 1, security: 'v1-fallback' },
      { id: 'b', text: 'x', ts: 2, security: 'v2-pq-pfs' },
      { id: 'c', text: 'x', ts: 3 },
      { id: 'n', text: 'gap', ts: 4, system: 'gap' },
    ]);
    expect(read.map((m) => m.security)).toEqual(['weak', 'v2', null, null]);
    expect(chatSecurity(read)).toBe('v2');
    expect(chatSecurity(readMessages([{ id: 'a', text: 'x', security: 'v2-pq-pfs', weakSecurity: true }]))).toBe('weak');
    expect(chatSecurity(readMessages([{ id: 'a', text: 'x', security: 'v3-quantum-proof' }]))).toBeNull();
    expect(chatSecurity([])).toBeNull();
  });
});

describe('the time before a message disappears', () => {
  it.each<[number, string, string]>([
    [0, '0 s', '0 s'], [59_400, '59 s', '59 s'], [60_000, '1 min', '1 min'], [90 * 60_000, '2 h', '2 t'],
    [36 * 3_600_000, '2 d', '2 d'], [-5_000, '0 s', '0 s'],
  ])('%i ms left reads %s', (left, english, danish) => {
    expect(timeLeft('en', 1_000_000 + left, 1_000_000)).toBe(english);
    expect(timeLeft('da', 1_000_000 + left, 1_000_000)).toBe(danish);
  });
});

describe('message info', () => {
  it.each<[number, string, string]>([
    [0, '0 B', '0 B'], [1023, '1023 B', '1023 B'], [1024, '1.0 kB', '1,0 kB'], [15 * 1024, '15 kB', '15 kB'],
    [3.5 * 1024 * 1024, '3.5 MB', '3,5 MB'], [5 * 1024 ** 3, '5.0 GB', '5,0 GB'],
  ])('%i bytes read %s', (bytes, english, danish) => {
    expect(sizeText('en', bytes)).toBe(english);
    expect(sizeText('da', bytes)).toBe(danish);
  });

  const msg = (id: string, replyTo?: string) => readMessages([{ id, text: `text ${id}`, ts: 1, ...(replyTo ? { reply: { id: replyTo, excerpt: 'x' } } : {}) }])[0];
  const threadOf = (...ms: ReturnType<typeof msg>[]) => new Map(ms.map((m) => [m.id, m]));

  it('follows the reply chain, and says when it loops or is cut', () => {
    const a = msg('a'); const b = msg('b', 'a'); const c = msg('c', 'b');
    expect(replyChain('en', c, threadOf(a, b, c))).toBe('2 · b → a');
    expect(replyChain('en', msg('d', 'gone'), threadOf())).toBe('1 · gone');
    const x = msg('x', 'y'); const y = msg('y', 'x');
    expect(replyChain('en', x, threadOf(x, y))).toBe('1 · y · the chain ends in a loop');
    const long = Array.from({ length: 20 }, (_, i) => msg(`m${i}`, i > 0 ? `m${i - 1}` : undefined));
    expect(replyChain('da', long[19], threadOf(...long))).toBe(`16 · ${Array.from({ length: 16 }, (_, i) => `m${18 - i}`).join(' → ')} · kæden er afskåret`);
    expect(replyChain('en', a, threadOf(a))).toBeNull();
  });

  it('names every row, "none" where there is nothing to say', () => {
    const [m] = readMessages([{ id: 'm1', out: true, text: 'hello', ts: 1, security: 'v2-pq-pfs', seq: 4, late: true, reactions: [{ emoji: '🔥', count: 1 }] }]);
    const rows = Object.fromEntries(infoRows('en', m, 'Ada', new Map()));
    expect(rows).toMatchObject({ id: 'm1', from: 'you', size: '5 B', security: 'v2 with pq-pfs', weak: 'none', seq: '4', late: 'arrived later',
      reactions: '1', reply: 'none', chain: 'none', system: 'none', edited: 'none', disappears: 'none', text: 'hello' });
    expect(Object.keys(rows)).toHaveLength(15);
  });
});

describe('finding in a chat', () => {
  const m = (id: string, text: string, ts = 1, system: string | null = null) => ({ id, text, ts, system });
  it('matches text whatever its case and accents, notices left out', () => {
    const messages = [m('a', 'Café tonight?'), m('b', 'no'), m('c', 'CAFE it is'), m('n', 'cafe', 1, 'info')];
    expect(findMatches(messages, ' cafe ')).toEqual(['a', 'c']);
    expect(findMatches(messages, '')).toEqual([]);
  });

  it('lands a date on its first message, or the last before it', () => {
    const messages = [m('a', 'x', at(2026, 12, 1)), m('b', 'x', at(2026, 12, 5, 8)), m('c', 'x', at(2026, 12, 5, 20)), m('d', 'x', at(2026, 12, 9))];
    expect(messageOnDay(messages, '2026-12-05')).toBe('b');
    expect(messageOnDay(messages, '2026-12-06')).toBe('d');
    expect(messageOnDay(messages, '2027-01-01')).toBe('d');
    expect(messageOnDay(messages, '2020-01-01')).toBe('a');
    expect(messageOnDay(messages, 'soon')).toBeNull();
    expect(messageOnDay([], '2026-12-05')).toBeNull();
  });
});

describe('messages that appear while the chat is open', () => {
  it('lock in once, and only mine just sent show the seal', () => {
    const seen = new Set(['old']);
    const m = (id: string, out: boolean, ts: number, system: string | null = null) => ({ id, out, ts, system });
    const first = arrivals(seen, [m('old', true, 0), m('mine', true, 99_000), m('late', true, 10_000), m('theirs', false, 99_500), m('n', true, 99_900, 'info')], 100_000);
    expect([...first.ids]).toEqual(['mine', 'late', 'theirs', 'n']);
    expect([...first.sealing]).toEqual(['mine']);
    expect(arrivals(seen, [m('mine', true, 99_000)], 100_000).ids.size).toBe(0);
  });
});

describe('the window a thread holds', () => {
  const page = (...ids: string[]) => readMessages(ids.map((id, i) => ({ id, text: id, ts: i })));
  const idsOf = (ms: readonly { id: string }[]) => ms.map((m) => m.id);

  it('lays the newest page over its end, keeping the older pages before it', () => {
    expect(idsOf(spliceNewest(page('a', 'b', 'c', 'd'), page('c', 'd', 'e')))).toEqual(['a', 'b', 'c', 'd', 'e']);
    // An edit re-read in the newest page replaces the held copy.
    const edited = readMessages([{ id: 'd', text: 'changed', ts: 3 }]);
    expect(spliceNewest(page('a', 'b', 'c', 'd'), [...page('c'), ...edited]).at(-1)?.text).toBe('changed');
  });

  it('starts again from the page when it no longer reaches what is held', () => {
    expect(idsOf(spliceNewest(page('a', 'b'), page('x', 'y')))).toEqual(['x', 'y']);
    expect(spliceNewest(page('a', 'b'), [])).toEqual([]);
  });

  it('keeps an unchanged message as the object already drawn, and takes any change', () => {
    const base = { id: 'a', text: 'hi', ts: 5, security: 'v2-pq-pfs', reactions: [{ emoji: '👍', count: 1 }], reply: { id: 'q', senderId: 'self', excerpt: 'x' } };
    const [held] = readMessages([base]);
    const [same] = keepUnchanged([held], readMessages([{ ...base }]));
    expect(same).toBe(held);
    for (const changed of [
      { text: 'hi!' }, { editedAt: 9 }, { expiresAt: 99 }, { weakSecurity: true }, { late: true }, { seq: 3 },
      { reactions: [{ emoji: '👍', count: 2 }] }, { reactions: [{ emoji: '👍', count: 1, mine: true }] }, { reactions: [] },
      { reply: { id: 'q', senderId: 'self', excerpt: 'y' } }, { reply: null },
    ]) {
      const [next] = keepUnchanged([held], readMessages([{ ...base, ...changed }]));
      expect(next, JSON.stringify(changed)).not.toBe(held);
      expect(next).toEqual(readMessages([{ ...base, ...changed }])[0]);
    }
    // A new message beside unchanged ones is the only new object.
    const after = keepUnchanged([held], readMessages([base, { id: 'b', text: 'new', ts: 6 }]));
    expect(after[0]).toBe(held);
    expect(after[1].id).toBe('b');
  });
});

describe('finding beyond the loaded pages', () => {
  it('puts the kernel\'s older finds before the loaded ones, oldest first, each once', () => {
    const loaded = new Set(['m8', 'm9', 'm10']);
    expect(mergeOlderMatches(loaded, ['m8', 'm10'], ['m10', 'm8', 'm5', 'm2'])).toEqual(['m2', 'm5', 'm8', 'm10']);
    expect(mergeOlderMatches(loaded, [], ['m3'])).toEqual(['m3']);
    expect(mergeOlderMatches(loaded, ['m9'], [])).toEqual(['m9']);
  });
});
