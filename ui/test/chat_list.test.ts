import { describe, expect, it } from 'vitest';
import { blockedIds, displayName, filterCounts, isMuted, orderChats, pinnedCount, readContacts, readSymbols, unreadBadge } from '../src/chats/contact_view';
import { SYMBOL_PICTURES } from '../src/chats/symbol_pictures';
import { pendingRows, waitingReason } from '../src/chats/pending_rows';
import { readContactGroups } from '../src/chats/contact_groups';

const contact = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id.toUpperCase(), ...extra });

describe('the chat list', () => {
  it('puts at most five pinned chats first by pin, keeps the kernel order otherwise, and folds the archived away', () => {
    const list = readContacts([
      contact('a'), contact('b', { pin: 3 }), contact('c', { pin: 1 }), contact('d', { archived: true }), contact('e', { pin: 2 }),
      contact('f', { pin: 6 }), contact('g', { pin: 4 }), contact('h', { pin: 5 }), contact('i', { pin: 7 }),
    ]);
    const { active, archived } = orderChats(list, new Set());
    expect(active.map((c) => c.id)).toEqual(['c', 'e', 'b', 'g', 'h', 'a', 'f', 'i']);
    expect(archived.map((c) => c.id)).toEqual(['d']);
  });

  it('leaves out hidden blocked contacts but keeps muted ones', () => {
    const blocked = blockedIds({ blocks: { list: [{ contactId: 'a' }, { contactId: 'b', muteOnly: true }, { contactId: 7 }] } });
    expect([...blocked]).toEqual(['a']);
    expect(orderChats(readContacts([contact('a'), contact('b')]), blocked).active.map((c) => c.id)).toEqual(['b']);
    expect(blockedIds('Unknown call.').size).toBe(0);
  });

  it('filters to unread chats with the counts taken before archiving, and knows when pins are full', () => {
    const list = readContacts([
      contact('a', { unread: 2 }), contact('b'), contact('c', { unread: 1, archived: true }), contact('d', { unread: 4 }),
      contact('e', { pin: 1 }), contact('f', { pin: 2, archived: true }),
    ]);
    const blocked = new Set(['d']);
    expect(filterCounts(list, blocked)).toEqual({ all: 5, unread: 2 });
    const unread = orderChats(list, blocked, 'unread');
    expect([unread.active.map((c) => c.id), unread.archived.map((c) => c.id)]).toEqual([['a'], ['c']]);
    expect(pinnedCount(list)).toBe(2);
  });

  it('reads the draft and the mute, "always" included', () => {
    const [a, b, c, d] = readContacts([
      contact('a', { draft: 'half a thought', mutedUntil: Number.POSITIVE_INFINITY }), contact('b', { mutedUntil: 1000 }),
      contact('c', { draft: 7, mutedUntil: 'soon' }), contact('d', { mutedUntil: 'always' }),
    ]);
    expect([a.draft, c.draft]).toEqual(['half a thought', '']);
    expect([isMuted(a, 5000), isMuted(b, 500), isMuted(b, 1000), isMuted(c, 0)]).toEqual([true, true, false, false]);
    expect([d.mutedUntil, isMuted(d, Number.MAX_SAFE_INTEGER)]).toEqual([Infinity, true]);
  });

  it('reads the listing as hostile input', () => {
    const [c] = readContacts([{ id: 'x', name: 5, unread: -2, pin: 1.5, last: { text: 'hi', ts: 'soon' } }, null, { id: '' }, 'junk']);
    expect(c).toMatchObject({ id: 'x', name: '', unread: 0, pin: null, last: null });
    expect(displayName({ id: `05${'a'.repeat(64)}`, name: '' })).toBe('05aaaa…aaaa');
    expect([unreadBadge(99), unreadBadge(100)]).toEqual(['99', '99+']);
  });
});

describe('waiting messages', () => {
  const outbox = [
    { id: 'o1', peer: 'ada', text: 'one', state: 'queued', attempts: 0 },
    { id: 'o2', peer: 'ada', text: 'two', state: 'sending', attempts: 2 },
    { id: 'o3', peer: 'bo', text: 'three', state: 'failed', error: 'Photo not sent.' },
    { id: 'o4', peer: 'ada', text: 'chunk', state: 'queued', img: { pid: 'p', of: 2 } },
    { id: 'o5', peer: 'ada', text: 'edit', state: 'queued', edit: { id: 'm1' } },
    // A group message being delivered again to one member belongs to the group, not to her chat.
    { id: 'o6', peer: 'ada', text: 'to the group', state: 'failed', grp: { gid: '0123456789abcdef0123456789abcdef' } },
  ];

  it('are the text entries of that chat and one row per photo being sent', () => {
    expect(pendingRows(outbox, 'ada').map((r) => [r.id, r.photo?.pid ?? null])).toEqual([['o1', null], ['o2', null], ['o4', 'p']]);
    expect(pendingRows(outbox, 'bo')[0]).toMatchObject({ state: 'failed', error: 'Photo not sent.' });
    expect(pendingRows(null, 'ada')).toEqual([]);
  });

  it.each([
    ['sending', 2, 'online', true, 'msg.via'],
    ['sending', 2, 'online', false, 'msg.retrying'],
    ['queued', 0, 'online', true, 'msg.queued'],
    ['queued', 0, 'offline', true, 'msg.offline'],
    ['queued', 1, 'retrying', false, 'msg.connecting'],
  ] as const)('%s with %i attempts, %s, onion %s → %s', (state, attempts, net, onion, reason) => {
    expect(waitingReason({ state, attempts }, net, onion)).toBe(reason);
  });
});

describe('the contact-group filter', () => {
  it('narrows the list and the tab counts to the group, pins among them first', () => {
    const groups = readContactGroups({ contactGroups: { groups: [
      { id: 'g1', name: ' Family ', members: ['A', 'c', 'x', 4] },
      { id: 'g2', name: '   ', members: ['a'] },
      { id: 7, name: 'Broken', members: [] },
      { id: 'g3', name: 'Nobody', members: 'a' },
    ] } });
    expect(groups.map((g) => [g.id, g.name, [...g.members]])).toEqual([['g1', 'Family', ['a', 'c', 'x']], ['g3', 'Nobody', []]]);
    const list = readContacts([contact('a', { unread: 1 }), contact('b', { unread: 2 }), contact('c', { pin: 1 }), contact('d', { archived: true })]);
    const family = groups[0].members;
    expect(orderChats(list, new Set(), 'all', family).active.map((c) => c.id)).toEqual(['c', 'a']);
    expect(orderChats(list, new Set(['a']), 'unread', family).active).toEqual([]);
    expect(filterCounts(list, new Set(), family)).toEqual({ all: 2, unread: 1 });
    expect(filterCounts(list, new Set(), groups[1].members)).toEqual({ all: 0, unread: 0 });
    expect(readContactGroups(null)).toEqual([]);
  });
});

describe('the contact symbols', () => {
  it('draws each byte as its own picture and refuses anything but four bytes and a digit', () => {
    expect(new Set(SYMBOL_PICTURES).size).toBe(256);
    for (const p of SYMBOL_PICTURES) expect(p).toMatch(/^\p{Emoji_Presentation}$/u);
    expect(readSymbols({ symbols: [0, 1, 254, 255], digit: 9 })).toEqual({ pictures: ['🐶', '🐱', SYMBOL_PICTURES[254], SYMBOL_PICTURES[255]], digit: 9 });
    for (const bad of [{ symbols: [0, 1, 2], digit: 1 }, { symbols: [0, 1, 2, 256], digit: 1 }, { symbols: [0, 1, 2, 1.5], digit: 1 },
      { symbols: [0, 1, 2, 3], digit: 10 }, { symbols: [0, 1, 2, 3] }, { symbols: '0123', digit: 1 }, null]) {
      expect(readSymbols(bad)).toBeNull();
    }
    expect(readContacts([{ id: 'a', symbols: { symbols: [5, 5, 5, 5], digit: 0 } }])[0].symbols?.pictures).toEqual(Array(4).fill(SYMBOL_PICTURES[5]));
  });
});
