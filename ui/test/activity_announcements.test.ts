import { describe, expect, it } from 'vitest';
import { ActivityAnnouncements } from '../src/shell/activity_announcements';

const NOW = 1_000_000;
const contact = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id, ...extra });
const entry = (id: string, state: string, extra: Record<string, unknown> = {}) => ({ id, peer: 'ada', text: 'hi', ts: 500, state, attempts: 0, ...extra });

function tracker() {
  let now = NOW;
  const t = new ActivityAnnouncements(() => now);
  return { t, advance: (ms: number) => (now += ms) };
}

describe('new messages', () => {
  it('the first list says nothing; more unread in a chat that is not muted does', () => {
    const { t } = tracker();
    expect(t.observeContacts([contact('ada', { unread: 2 })])).toEqual([]);
    expect(t.observeContacts([contact('ada', { unread: 2 })])).toEqual([]);
    expect(t.observeContacts([contact('ada', { unread: 3 })])).toEqual(['ny-besked']);
    expect(t.observeContacts([contact('ada')])).toEqual([]);
  });

  it.each([
    ['muted for an hour', { mutedUntil: NOW + 3_600_000 }, []],
    ['muted for good', { mutedUntil: Infinity }, []],
    ['muted as stored', { mutedUntil: 'always' }, []],
    ['a mute that has ended', { mutedUntil: NOW - 1 }, ['ny-besked']],
  ])('%s', (_, mute, expected) => {
    const { t } = tracker();
    t.observeContacts([contact('ada', mute)]);
    expect(t.observeContacts([contact('ada', { ...mute, unread: 1 })])).toEqual(expected);
  });

  it('a new request with unread messages is news; a new contact without is not', () => {
    const { t } = tracker();
    t.observeContacts([]);
    expect(t.observeContacts([contact('bo', { request: true, unread: 1 })])).toEqual(['ny-besked']);
    expect(t.observeContacts([contact('bo', { request: true, unread: 1 }), contact('cy', { unread: 0 })])).toEqual([]);
  });

  it('reads only the first 5000 contacts, and skips what is not a contact', () => {
    const { t } = tracker();
    const many = Array.from({ length: 5001 }, (_, i) => contact(`c${i}`));
    t.observeContacts(many);
    many[5000] = contact('c5000', { unread: 9 });
    expect(t.observeContacts([...many, 'junk', null, { id: 7 }])).toEqual([]);
  });
});

describe('sent messages', () => {
  it('an entry that leaves the outbox is sent once its chat shows it as the newest outgoing message', () => {
    const { t } = tracker();
    t.observeContacts([contact('ada')]);
    t.observeOutbox([entry('o1', 'sending')]);
    expect(t.observeOutbox([])).toEqual([]);
    expect(t.observeContacts([contact('ada', { last: { out: true, ts: 500, text: 'hi' } })])).toEqual(['besked-sendt']);
    expect(t.observeContacts([contact('ada', { last: { out: true, ts: 500, text: 'hi' } })])).toEqual([]);
  });

  it('when the chat already shows it, leaving the outbox is enough', () => {
    const { t } = tracker();
    t.observeOutbox([entry('o1', 'queued')]);
    t.observeContacts([contact('ada', { last: { out: true, ts: 500 } })]);
    expect(t.observeOutbox([])).toEqual(['besked-sendt']);
  });

  it.each([
    ['discarded (the chat shows something else)', [entry('o1', 'queued')], { last: { out: true, ts: 400 } }, []],
    ['a reply came in meanwhile', [entry('o1', 'queued')], { last: { out: false, ts: 500 } }, []],
    ['a photo part', [entry('o1', 'sending', { img: { pid: 'p', of: 2 } })], { last: { out: true, ts: 500 } }, []],
    ['a group delivery to a member', [entry('o1', 'sending', { grp: { gid: 'g' } })], { last: { out: true, ts: 500 } }, []],
  ])('%s says nothing', (_, before, last, expected) => {
    const { t } = tracker();
    t.observeOutbox(before);
    t.observeContacts([contact('ada', last)]);
    expect(t.observeOutbox([])).toEqual(expected);
  });

  it('an entry that had failed before it was discarded or retried is not announced; a fresh failure is', () => {
    const { t } = tracker();
    t.observeContacts([contact('ada', { last: { out: true, ts: 500 } })]);
    t.observeOutbox([entry('o1', 'failed')]);
    expect(t.observeOutbox([])).toEqual([]);
    t.observeOutbox([entry('o2', 'sending')]);
    t.observeOutbox([entry('o2', 'failed')]);
    expect(t.observeOutbox([])).toEqual(['besked-sendt']);
  });

  it('a departure the chat never confirms is forgotten after 30 s', () => {
    const { t, advance } = tracker();
    t.observeContacts([contact('ada')]);
    t.observeOutbox([entry('o1', 'sending')]);
    t.observeOutbox([]);
    advance(30_001);
    expect(t.observeContacts([contact('ada', { last: { out: true, ts: 500 } })])).toEqual([]);
  });
});
