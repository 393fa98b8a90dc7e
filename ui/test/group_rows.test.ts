import { describe, expect, it } from 'vitest';
import { groupPreview, shownMessages } from '../src/groups/group_lines';
import { memberName, nameBook, senderName } from '../src/groups/group_names';
import { type GroupRow, readGroupRows, readGroupThread } from '../src/groups/group_rows';

const GID = '0123456789abcdef0123456789abcdef';
const ME = `me${'0'.repeat(18)}`;
const ADA = `ada${'1'.repeat(17)}`;
const BO = `bo${'2'.repeat(18)}`;

const row = (extra: Record<string, unknown> = {}) => ({ gid: GID, name: 'Crew', members: [ME, ADA], admin: ME, ver: 0, unread: 0, timerMs: 0, ...extra });
const message = (extra: Record<string, unknown> = {}) => ({ id: 'm1', gid: GID, sender: ADA, out: false, ts: 5, text: 'hi', ...extra });

describe('group rows from groupsList', () => {
  it.each<[string, Record<string, unknown>, Partial<GroupRow> | null]>([
    ['a well-formed row', {}, { gid: GID, name: 'Crew', unread: 0, timerMs: 0 }],
    ['a gid in capitals', { gid: GID.toUpperCase() }, null],
    ['a gid one short', { gid: GID.slice(1) }, null],
    ['a gid that is not text', { gid: 7 }, null],
    ['a negative unread count, read as none', { unread: -3 }, { unread: 0 }],
    ['an unread count that is not whole', { unread: 1.5 }, null],
    ['a negative timer, read as off', { timerMs: -1 }, { timerMs: 0 }],
    ['a timer that is not a number', { timerMs: '1h' }, null],
    ['a member that is not an account ID', { members: [ME, 'x'] }, null],
    ['no admin', { admin: undefined }, null],
    ['a name that is not text', { name: null }, null],
  ])('%s', (_, extra, expected) => {
    const rows = readGroupRows({ groups: [row(extra)] });
    if (expected === null) expect(rows).toEqual([]);
    else expect(rows?.[0]).toMatchObject(expected);
  });

  it('keeps the last message fields it understands and the first row of a gid listed twice', () => {
    const [first, ...rest] = readGroupRows({ groups: [
      row({ lastText: 'hey', lastTs: 9, lastSender: ADA, lastSystem: 'rename' }),
      row({ name: 'Second' }),
    ] }) ?? [];
    expect(first).toEqual({ gid: GID, name: 'Crew', members: [ME, ADA], admin: ME, unread: 0, timerMs: 0, lastText: 'hey', lastTs: 9, lastSender: ADA });
    expect(rest).toEqual([]);
  });

  it('is no listing at all when the answer has no list of groups', () => {
    for (const answer of [null, [], { groups: 'x' }, 'Unknown call.']) expect(readGroupRows(answer)).toBeNull();
    expect(readGroupRows({ groups: [] })).toEqual([]);
  });
});

describe('group messages from groupThread', () => {
  const image = { pid: 'p1', n: 0, of: 1, len: 10, part: 'AAAA' };

  it.each<[string, Record<string, unknown>, boolean]>([
    ['a text', {}, true],
    ['a system line', { text: undefined, system: 'timer' }, true],
    ['a photo', { text: undefined, img: image }, true],
    ['a message of another group', { gid: GID.replace('0', 'f') }, false],
    ['text and a system line at once', { system: 'create' }, false],
    ['text and a photo at once', { img: image }, false],
    ['no body at all', { text: undefined }, false],
    ['an unknown system line', { text: undefined, system: 'rename' }, false],
    ['a photo without its parts count', { text: undefined, img: { ...image, of: 0 } }, false],
    ['an empty ID', { id: '' }, false],
    ['a sender that is not an account ID', { sender: 'me' }, false],
    ['a time that is not a number', { ts: '12:00' }, false],
    ['hidden given as anything but true', { hidden: 'yes' }, false],
  ])('%s', (_, extra, kept) => {
    expect(readGroupThread({ messages: [message(extra)] }, GID)).toHaveLength(kept ? 1 : 0);
  });

  it('keeps the kernel order and marks hidden messages', () => {
    const list = readGroupThread({ messages: [message({ id: 'b', hidden: true }), message({ id: 'a', out: true, sender: ME })] }, GID);
    expect(list?.map((m) => [m.id, m.hidden, m.out])).toEqual([['b', true, false], ['a', false, true]]);
    expect(readGroupThread({ messages: null }, GID)).toBeNull();
  });

  it('draws neither hidden messages nor those of a blocked member, but always my own', () => {
    const list = readGroupThread({ messages: [
      message({ id: 'hidden', hidden: true }), message({ id: 'blocked', sender: BO }), message({ id: 'mine', sender: ME, out: true }),
      message({ id: 'ada' }),
    ] }, GID) ?? [];
    expect(shownMessages(list, new Set([BO, ME])).map((m) => m.id)).toEqual(['mine', 'ada']);
  });
});

describe('what a group row and its members are called', () => {
  const base = readGroupRows({ groups: [row()] })?.[0] as GroupRow;

  it.each<[string, Partial<GroupRow>, string, string]>([
    ['a change wins over the text', { lastSystem: 'leave', lastText: 'bye', lastSender: ADA }, 'A member left the group', 'Et medlem forlod gruppen'],
    ['the newest text', { lastText: 'bye', lastSender: ADA }, 'bye', 'bye'],
    ['a photo: a sender without text', { lastText: '', lastSender: ADA }, 'Image', 'Billede'],
    ['nothing yet', {}, 'No messages yet', 'Ingen beskeder endnu'],
  ])('preview: %s', (_, extra, english, danish) => {
    expect([groupPreview('en', { ...base, ...extra }), groupPreview('da', { ...base, ...extra })]).toEqual([english, danish]);
  });

  it('names me "You", a contact by name, and others by the start of their ID', () => {
    const names = nameBook([{ id: ADA, name: 'Ada' }, { id: BO, name: '' }]);
    expect([ME, ADA, BO].map((id) => senderName('en', id, ME, names))).toEqual(['You', 'Ada', 'bo2222']);
    expect([ME, ADA, BO].map((id) => memberName('da', id, ME, names))).toEqual(['Dig', 'Ada', 'bo2222…2222']);
  });
});
