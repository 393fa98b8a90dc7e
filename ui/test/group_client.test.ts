import { describe, expect, it } from 'vitest';
import {
  type ActionResult, ackGroup, createGroup, type GroupKernel, leaveGroup, listGroups, loadThread, sendToGroup, setGroupTimer, updateGroup,
} from '../src/groups/group_client';
import { settle } from './fake_kernel';
import { groupKernel } from './group_kernel';

const GID = '0123456789abcdef0123456789abcdef';
const account = (n: number) => `acct${String(n).padStart(16, '0')}`;
const members = (n: number) => Array.from({ length: n }, (_, i) => account(i + 1));

describe('the group calls check what they can before asking the kernel', () => {
  it.each<[string, (k: GroupKernel) => Promise<ActionResult>, string]>([
    ['a send to a gid in capitals', (k) => sendToGroup(k, GID.toUpperCase(), 'hi'), 'gid'],
    ['a blank message', (k) => sendToGroup(k, GID, ' \n '), 'text'],
    ['a message of 4001 characters', (k) => sendToGroup(k, GID, 'x'.repeat(4001)), 'text'],
    ['a group without a name', (k) => createGroup(k, '   ', members(1)), 'name'],
    ['a name of 31 characters', (k) => createGroup(k, 'n'.repeat(31), members(1)), 'name'],
    ['a group without members', (k) => createGroup(k, 'Crew', []), 'members'],
    ['a member that is not an account ID', (k) => createGroup(k, 'Crew', ['ada']), 'members'],
    ['20 contacts besides the maker', (k) => createGroup(k, 'Crew', members(20)), 'too-many'],
    ['an update to 21 members', (k) => updateGroup(k, GID, 'Crew', members(21)), 'too-many'],
    ['an update of a bad gid', (k) => updateGroup(k, 'g1', 'Crew', members(2)), 'gid'],
    ['leaving a bad gid', (k) => leaveGroup(k, ''), 'gid'],
    ['a negative timer', (k) => setGroupTimer(k, GID, -1), 'timer'],
    ['a timer that is not a number', (k) => setGroupTimer(k, GID, Number.NaN), 'timer'],
    ['an endless timer', (k) => setGroupTimer(k, GID, Infinity), 'timer'],
  ])('%s', async (_, run, error) => {
    const { kernel, sent } = groupKernel();
    await expect(run(kernel)).resolves.toEqual({ ok: false, error });
    for (const name of ['groupSend', 'groupCreate', 'groupUpdate', 'groupLeave', 'groupTimer'] as const) expect(sent(name)).toEqual([]);
  });

  it('reads no thread of a bad gid', async () => {
    const { kernel, sent } = groupKernel();
    await expect(loadThread(kernel, 'nope')).resolves.toBe('unavailable');
    expect(sent('groupThread')).toEqual([]);
  });
});

describe('the group calls as the kernel gets them', () => {
  it('passes each call in its own shape, the new name trimmed', async () => {
    const { kernel, sent, answer } = groupKernel();
    const runs = [
      createGroup(kernel, '  Crew ', members(2)), updateGroup(kernel, GID, 'Crew', members(3)), leaveGroup(kernel, GID),
      sendToGroup(kernel, GID, 'hello'), setGroupTimer(kernel, GID, 3_600_000), ackGroup(kernel, GID),
    ];
    await settle();
    expect(sent('groupCreate')).toEqual([[{ name: 'Crew', members: members(2) }]]);
    expect(sent('groupUpdate')).toEqual([[{ gid: GID, name: 'Crew', members: members(3) }]]);
    expect(sent('groupLeave')).toEqual([[{ gid: GID }]]);
    expect(sent('groupSend')).toEqual([[GID, 'hello']]);
    expect(sent('groupTimer')).toEqual([[{ gid: GID, timerMs: 3_600_000 }]]);
    expect(sent('groupAck')).toEqual([[GID]]);
    await answer('groupCreate', { ok: true, gid: GID.replace('0', 'a') });
    await answer('groupUpdate', { ok: true, closed: true });
    await answer('groupLeave', { ok: false, error: 'not-found' });
    await answer('groupSend', { ok: false });
    await answer('groupTimer', { ok: 'yes' });
    await answer('groupAck', null);
    expect(await Promise.all(runs)).toEqual([
      { ok: true, gid: GID.replace('0', 'a') }, { ok: true, closed: true }, { ok: false, error: 'not-found' },
      { ok: false, error: 'failed' }, { ok: false, error: 'failed' }, { ok: false, error: 'failed' },
    ]);
  });

  it('counts a missing call, a throw and a malformed answer as unavailable or failed', async () => {
    await expect(listGroups({})).resolves.toBe('unavailable');
    await expect(sendToGroup({}, GID, 'hi')).resolves.toEqual({ ok: false, error: 'failed' });
    const { kernel, answer, fail } = groupKernel();
    const thrown = [listGroups(kernel), loadThread(kernel, GID), leaveGroup(kernel, GID)];
    await fail('groupsList');
    await fail('groupThread');
    await fail('groupLeave');
    expect(await Promise.all(thrown)).toEqual(['unavailable', 'unavailable', { ok: false, error: 'failed' }]);
    const malformed = [listGroups(kernel), loadThread(kernel, GID)];
    await answer('groupsList', { groups: null });
    await answer('groupThread', [{ id: 'm1' }]);
    expect(await Promise.all(malformed)).toEqual(['unavailable', 'unavailable']);
  });
});
