import { describe, expect, it } from 'vitest';
import { aboutView, changedMembers, type RenameCheck, renameCheck } from '../src/groups/about_group_view';
import type { ActionResult } from '../src/groups/group_client';
import type { GroupRow } from '../src/groups/group_rows';
import { type ComposerField, sendFromField } from '../src/groups/group_send';
import { canMake, groupMaker, MAX_CHOSEN, toggleChosen } from '../src/groups/make_group_form';
import { settle } from './fake_kernel';

const account = (n: number) => `acct${String(n).padStart(16, '0')}`;
const ME = account(0);
const [ADA, BO, CY] = [account(1), account(2), account(3)];

// A kernel answer the test gives when it likes.
function later() {
  let answer!: (r: ActionResult) => void;
  const calls: string[] = [];
  const send = (text: string) => {
    calls.push(text);
    return new Promise<ActionResult>((resolve) => (answer = resolve));
  };
  return { send, calls, answer: (r: ActionResult) => answer(r) };
}

function field(start: string): ComposerField & { now: string } {
  const f = { now: start, value: () => f.now, set: (v: string) => void (f.now = v) };
  return f;
}

describe('sending from the group composer', () => {
  it('does nothing with blank text and keeps a text that is too long', async () => {
    const kernel = later();
    const blank = field(' \n ');
    await expect(sendFromField(blank, kernel.send)).resolves.toBe('blank');
    const long = field('x'.repeat(4001));
    await expect(sendFromField(long, kernel.send)).resolves.toBe('too-long');
    expect([kernel.calls, blank.now, long.now.length]).toEqual([[], ' \n ', 4001]);
  });

  it.each<[string, ActionResult, string | null, string, 'sent' | 'failed']>([
    ['a sent message leaves the field empty', { ok: true }, null, '', 'sent'],
    ['a failed one comes back', { ok: false, error: 'failed' }, null, ' hello ', 'failed'],
    ['a failed one does not overwrite what was typed meanwhile', { ok: false, error: 'unsaved' }, 'next', 'next', 'failed'],
  ])('%s', async (_, result, typedMeanwhile, after, outcome) => {
    const kernel = later();
    const box = field(' hello ');
    const sending = sendFromField(box, kernel.send);
    expect([box.now, kernel.calls]).toEqual(['', ['hello']]);
    if (typedMeanwhile !== null) box.set(typedMeanwhile);
    kernel.answer(result);
    await expect(sending).resolves.toBe(outcome);
    expect(box.now).toBe(after);
  });
});

describe('making a group', () => {
  it('refuses a twentieth contact without a word and lets any be taken out', () => {
    const nineteen = Array.from({ length: MAX_CHOSEN }, (_, i) => account(i + 1));
    expect(toggleChosen(nineteen, account(50), true)).toBe(nineteen);
    expect(toggleChosen(nineteen, account(1), false)).toHaveLength(18);
    expect(toggleChosen([ADA], ADA, true)).toEqual([ADA]);
    expect([canMake(' ', [ADA]), canMake('Crew', []), canMake('Crew', [ADA])]).toEqual([false, false, true]);
  });

  it.each<[string, string, string[], string]>([
    ['a blank name', '   ', [ADA], 'name-wrong'],
    ['a name of 31 characters after trimming', ` ${'n'.repeat(31)} `, [ADA], 'name-wrong'],
    ['nobody chosen', 'Crew', [], 'members-none'],
  ])('refuses %s before asking the kernel', async (_, name, chosen, outcome) => {
    const asked: unknown[] = [];
    let started = 0;
    const make = groupMaker(async (...call) => (asked.push(call), { ok: true }));
    await expect(make(name, chosen, () => (started += 1))).resolves.toBe(outcome);
    expect([asked, started]).toEqual([[], 0]);
  });

  it('runs once while a press is under way, with the name trimmed, and may run again after a failure', async () => {
    const asked: Array<[string, readonly string[]]> = [];
    let answer!: (r: ActionResult) => void;
    const make = groupMaker((name, members) => {
      asked.push([name, members]);
      return new Promise((resolve) => (answer = resolve));
    });
    let started = 0;
    const first = make(' Crew ', [ADA, BO], () => (started += 1));
    await expect(make('Crew', [ADA], () => (started += 1))).resolves.toBe('busy');
    answer({ ok: false, error: 'full' });
    await expect(first).resolves.toBe('make-failed');
    const second = make('Crew', [CY], () => (started += 1));
    await settle();
    answer({ ok: true, gid: '0'.repeat(32) });
    await expect(second).resolves.toBe('made');
    expect([asked, started]).toEqual([[['Crew', [ADA, BO]], ['Crew', [CY]]], 2]);
  });
});

describe('about the group', () => {
  const group = (members: string[], admin = ME): GroupRow => ({ gid: '0'.repeat(32), name: 'Crew', members, admin, unread: 0, timerMs: 0 });

  it('gives an ordinary member no Remove and no chooser', () => {
    const view = aboutView(group([ADA, ME, BO], ADA), ME, [ADA, BO, CY]);
    expect(view.isAdmin).toBe(false);
    expect(view.members.map((m) => [m.admin, m.removable])).toEqual([[true, false], [false, false], [false, false]]);
    expect([view.addable, view.full]).toEqual([[], false]);
  });

  it('lets the admin remove the others and add contacts not yet in', () => {
    const view = aboutView(group([ME, ADA]), ME, [ME, ADA, BO, CY]);
    expect(view.members.map((m) => m.removable)).toEqual([false, true]);
    expect(view.addable).toEqual([BO, CY]);
    expect(aboutView(group([ME, ADA]), ME, [ADA]).addable).toEqual([]);
  });

  it('tells the admin of a full group why no one can be added', () => {
    const twenty = [ME, ...Array.from({ length: 19 }, (_, i) => account(i + 1))];
    const view = aboutView(group(twenty), ME, [account(40)]);
    expect([view.full, view.addable]).toEqual([true, []]);
    expect(changedMembers(group(twenty), 'add', account(40))).toBeNull();
    expect(aboutView(group(twenty, ADA), ME, [account(40)]).full).toBe(false);
  });

  it.each<[string, 'add' | 'remove', string, string[] | null]>([
    ['adds at the end', 'add', BO, [ME, ADA, BO]],
    ['removes a member', 'remove', ADA, [ME]],
    ['does not remove the admin', 'remove', ME, null],
    ['does not remove a non-member', 'remove', BO, null],
    ['does not add a member twice', 'add', ADA, null],
    ['does not add what is not an account ID', 'add', 'bo', null],
  ])('%s', (_, change, id, expected) => {
    expect(changedMembers(group([ME, ADA]), change, id)).toEqual(expected);
  });

  it.each<[string, GroupRow, string, RenameCheck]>([
    ['sends the typed name trimmed', group([ME, ADA]), '  Crew 2 ', { name: 'Crew 2' }],
    ['takes 30 characters', group([ME, ADA]), 'n'.repeat(30), { name: 'n'.repeat(30) }],
    ['refuses a blank name', group([ME, ADA]), '   ', 'name-wrong'],
    ['refuses 31 characters', group([ME, ADA]), 'n'.repeat(31), 'name-wrong'],
    ['sends nothing for the same name', group([ME, ADA]), ' Crew ', 'unchanged'],
    ['leaves the name to the admin', group([ADA, ME], ADA), 'Crew 2', 'not-admin'],
  ])('renaming %s', (_, row, typed, expected) => {
    expect(renameCheck(row, ME, typed)).toEqual(expected);
  });
});
