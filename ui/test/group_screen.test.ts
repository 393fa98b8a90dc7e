import { describe, expect, it } from 'vitest';
import { GroupScreen } from '../src/groups/group_screen';
import { groupKernel } from './group_kernel';

const GID = '0123456789abcdef0123456789abcdef';
const OTHER = 'ffffffffffffffffffffffffffffffff';
const ME = `me${'0'.repeat(18)}`;
const ADA = `ada${'1'.repeat(17)}`;
const BO = `bo${'2'.repeat(18)}`;

const row = (gid: string, extra: Record<string, unknown> = {}) => ({ gid, name: `G ${gid.slice(0, 2)}`, members: [ME, ADA], admin: ME, unread: 0, timerMs: 0, ...extra });
const list = (...rows: object[]) => ({ groups: rows });
const thread = (gid: string, ...texts: string[]) => ({ messages: texts.map((text, i) => ({ id: `m${i}`, gid, sender: ADA, out: false, ts: i, text })) });

// A screen for ME whose first listing holds `rows`; `contact` counts how often a contact chat was closed.
async function screenWith(...rows: object[]) {
  const k = groupKernel();
  const contact = { closed: 0 };
  const screen = new GroupScreen(k.kernel, { closeContact: () => void (contact.closed += 1) });
  screen.setAccount(ME);
  await k.answer('groupsList', list(...rows));
  return { ...k, screen, contact };
}

// Opens `gid` and answers its first thread read.
async function opened(gid: string, ...rows: object[]) {
  const s = await screenWith(...rows);
  s.screen.open(gid);
  await s.answer('groupThread', thread(gid, 'hello'));
  return s;
}

describe('the group list', () => {
  it('keeps what it showed when a read fails, and ignores a read made for another account', async () => {
    const { screen, answer, fail } = await screenWith(row(GID));
    screen.changed();
    await fail('groupsList');
    expect(screen.state().rows.map((r) => r.gid)).toEqual([GID]);
    screen.changed();
    screen.setAccount(BO);
    await answer('groupsList', list(row(OTHER)));
    expect(screen.state().rows).toEqual([]);
    await answer('groupsList', list(row(GID, { members: [BO], admin: BO })));
    expect(screen.state().rows.map((r) => r.admin)).toEqual([BO]);
  });

  it('reads once more after changes heard while a read runs, and shows only that answer', async () => {
    const { screen, answer, waiting, sent } = await screenWith();
    screen.changed();
    screen.changed();
    screen.changed();
    expect(waiting('groupsList'), 'the changes heard meanwhile wait for the read under way').toBe(1);
    await answer('groupsList', list(row(GID), row(OTHER)));
    expect(screen.state().rows, 'an answer already outdated is not shown').toEqual([]);
    await answer('groupsList', list(row(OTHER)));
    expect(screen.state().rows.map((r) => r.gid)).toEqual([OTHER]);
    expect(sent('groupsList'), 'the opening read, the one under way and one after it').toHaveLength(3);
  });
});

describe('opening a group', () => {
  it('closes the contact chat, and closing it (as choosing a contact does) drops its thread', async () => {
    const { screen, contact } = await opened(GID, row(GID));
    expect([contact.closed, screen.state().openRow?.gid, screen.state().thread?.length]).toEqual([1, GID, 1]);
    screen.close();
    expect([screen.state().openGid, screen.state().thread]).toEqual([null, null]);
  });

  it('closes the group when it disappears from the list', async () => {
    const { screen, answer } = await opened(GID, row(GID), row(OTHER));
    screen.changed();
    await answer('groupsList', list(row(OTHER)));
    expect(screen.state().openGid).toBeNull();
  });

  it('does not close a group just made on a listing read before it existed', async () => {
    const { screen, answer, contact } = await screenWith();
    screen.changed();
    const made = screen.create('Crew', [ADA]);
    await answer('groupCreate', { ok: true, gid: GID });
    await made;
    expect([screen.state().openGid, contact.closed]).toEqual([GID, 1]);
    await answer('groupsList', list());
    expect(screen.state().openGid).toBe(GID);
    await answer('groupsList', list(row(GID)));
    expect(screen.state().openRow?.name).toBe('G 01');
  });

  it('keeps the thread shown when a re-read fails and drops an answer for a group no longer open', async () => {
    const { screen, answer, fail } = await opened(GID, row(GID), row(OTHER));
    screen.changed();
    await answer('groupsList', list(row(GID), row(OTHER)));
    await fail('groupThread');
    expect(screen.state().thread?.map((m) => 'text' in m && m.text)).toEqual(['hello']);
    screen.changed();
    screen.open(OTHER);
    await answer('groupThread', thread(GID, 'late'));
    expect(screen.state().thread).toBeNull();
    await answer('groupThread', thread(OTHER, 'other'));
    expect(screen.state().thread?.map((m) => m.gid)).toEqual([OTHER]);
  });
});

describe('marking a group read', () => {
  it('acknowledges once after a thread loads while the row shows unread messages, then reads the list again', async () => {
    const { screen, answer, sent, waiting } = await screenWith(row(GID, { unread: 2 }));
    screen.open(GID);
    expect(sent('groupAck')).toEqual([]);
    await answer('groupThread', thread(GID, 'one', 'two'));
    expect(sent('groupAck')).toEqual([[GID]]);
    await answer('groupAck', { ok: true });
    expect(waiting('groupsList')).toBe(1);
    // The list still shows the count (the kernel had not caught up): the same load is not acknowledged twice.
    await answer('groupsList', list(row(GID, { unread: 2 })));
    expect(sent('groupAck')).toHaveLength(1);
    // A new message arrives: the next load acknowledges again.
    screen.changed();
    await answer('groupsList', list(row(GID, { unread: 1 })));
    await answer('groupThread', thread(GID, 'one', 'two', 'three'));
    expect(sent('groupAck')).toHaveLength(2);
  });

  it('does not acknowledge a group without unread messages or a thread that did not load', async () => {
    const read = await opened(GID, row(GID));
    expect(read.sent('groupAck')).toEqual([]);
    const unread = await screenWith(row(GID, { unread: 1 }));
    unread.screen.open(GID);
    await unread.fail('groupThread');
    expect(unread.sent('groupAck')).toEqual([]);
  });
});

describe('group actions', () => {
  it('a failed send is told until the next send, and every send reads list and thread again', async () => {
    const { screen, answer, waiting } = await opened(GID, row(GID));
    const first = screen.send('hi');
    expect(screen.state().sendFailed).toBe(false);
    await answer('groupSend', { ok: false, error: 'unsaved' });
    await expect(first).resolves.toEqual({ ok: false, error: 'unsaved' });
    expect([screen.state().sendFailed, screen.state().refresh, waiting('groupsList'), waiting('groupThread')]).toEqual([true, 1, 1, 1]);
    const second = screen.send('again');
    expect(screen.state().sendFailed).toBe(false);
    await answer('groupSend', { ok: true });
    await second;
    expect([screen.state().sendFailed, screen.state().refresh]).toEqual([false, 2]);
  });

  it('removing the admin or a non-member, or adding a member twice, is not sent and shows the failure', async () => {
    const { screen, sent } = await opened(GID, row(GID));
    for (const change of [() => screen.removeMember(ME), () => screen.removeMember(BO), () => screen.addMember(ADA)]) {
      await expect(change()).resolves.toEqual({ ok: false, error: 'failed' });
      expect(screen.state().actionFailed).toBe(true);
    }
    expect(sent('groupUpdate')).toEqual([]);
  });

  it('adds and removes with the name unchanged; a failure shows until the next action', async () => {
    const { screen, answer, sent } = await opened(GID, row(GID));
    const add = screen.addMember(BO);
    await answer('groupUpdate', { ok: false, error: 'not-admin' });
    await add;
    expect(screen.state().actionFailed).toBe(true);
    const remove = screen.removeMember(ADA);
    expect(screen.state().actionFailed).toBe(false);
    await answer('groupUpdate', { ok: true });
    await remove;
    expect(sent('groupUpdate')).toEqual([[{ gid: GID, name: 'G 01', members: [ME, ADA, BO] }], [{ gid: GID, name: 'G 01', members: [ME] }]]);
    expect(screen.state().actionFailed).toBe(false);
  });

  it('renames with the members unchanged; a refusal shows until the next action', async () => {
    const { screen, answer, sent } = await opened(GID, row(GID, { members: [ME, ADA, BO] }));
    const refused = screen.rename(' Crew 2 ');
    await answer('groupUpdate', { ok: false, error: 'unsaved' });
    await expect(refused).resolves.toBe('failed');
    expect(screen.state().actionFailed).toBe(true);
    const renamed = screen.rename('Crew 2');
    expect(screen.state().actionFailed).toBe(false);
    await answer('groupUpdate', { ok: true });
    await expect(renamed).resolves.toBe('renamed');
    const update = { gid: GID, name: 'Crew 2', members: [ME, ADA, BO] };
    expect(sent('groupUpdate')).toEqual([[update], [update]]);
    expect([screen.state().actionFailed, screen.state().refresh]).toEqual([false, 2]);
  });

  it('sends no rename for a wrong or unchanged name, nor for a member who is not the admin', async () => {
    const admin = await opened(GID, row(GID));
    await expect(admin.screen.rename(' ')).resolves.toBe('name-wrong');
    await expect(admin.screen.rename('x'.repeat(31))).resolves.toBe('name-wrong');
    await expect(admin.screen.rename(' G 01 ')).resolves.toBe('unchanged');
    expect([admin.screen.state().actionFailed, admin.screen.state().refresh]).toEqual([false, 0]);
    const member = await opened(GID, row(GID, { admin: ADA, members: [ADA, ME] }));
    await expect(member.screen.rename('Mine now')).resolves.toBe('failed');
    expect(member.screen.state().actionFailed).toBe(true);
    expect([admin.sent('groupUpdate'), member.sent('groupUpdate')]).toEqual([[], []]);
  });

  it.each<[string, (s: GroupScreen) => Promise<unknown>, 'groupLeave' | 'groupUpdate', object, string | null]>([
    ['leaving closes the group', (s) => s.leave(), 'groupLeave', { ok: true }, null],
    ['a failed leave keeps it open', (s) => s.leave(), 'groupLeave', { ok: false, error: 'unsaved' }, GID],
    ['an update that leaves me out closes it', (s) => s.removeMember(ADA), 'groupUpdate', { ok: true, closed: true }, null],
  ])('%s', async (_, act, call, result, open) => {
    const { screen, answer } = await opened(GID, row(GID));
    const done = act(screen);
    await answer(call, result);
    await done;
    expect(screen.state().openGid).toBe(open);
  });

  it('a group that was not made opens nothing', async () => {
    const { screen, answer, contact } = await screenWith();
    const made = screen.create('Crew', [ADA]);
    await answer('groupCreate', { ok: false, error: 'full' });
    await expect(made).resolves.toEqual({ ok: false, error: 'full' });
    expect([screen.state().openGid, contact.closed]).toEqual([null, 0]);
  });
});
