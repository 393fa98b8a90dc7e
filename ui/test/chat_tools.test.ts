import { describe, expect, it } from 'vitest';
import { readBlocked } from '../src/chat_tools/block_section';
import { addGroup, deleteGroup, MAX_GROUPS, MAX_MEMBERS, renameGroup, setMember, storedGroups } from '../src/chat_tools/group_rules';
import type { ContactGroup } from '../src/chats/contact_groups';

const group = (id: string, name: string, members: string[] = []): ContactGroup => ({ id, name, members: new Set(members) });
const groups = [group('g1', 'Family', ['b', 'a']), group('g2', 'Work')];

describe('contact group changes', () => {
  it('makes, renames and deletes groups, refusing empty, taken and surplus names', () => {
    expect(addGroup(groups, '  Friends ', 'g3')).toMatchObject({ groups: [{}, {}, { id: 'g3', name: 'Friends' }] });
    expect(addGroup(groups, '   ', 'g3')).toEqual({ refused: 'empty-name' });
    expect(addGroup(groups, 'x'.repeat(31), 'g3')).toEqual({ refused: 'name-too-long' });
    expect(addGroup(groups, 'x'.repeat(30), 'g3')).toMatchObject({ groups: [{}, {}, { name: 'x'.repeat(30) }] });
    expect(addGroup(groups, 'fAMILY', 'g3')).toEqual({ refused: 'name-taken' });
    const full = Array.from({ length: MAX_GROUPS }, (_, i) => group(`g${i}`, `n${i}`));
    expect(addGroup(full, 'one more', 'x')).toEqual({ refused: 'full' });
    expect(renameGroup(groups, 'g1', 'family')).toMatchObject({ groups: [{ name: 'family' }, {}] });
    expect(renameGroup(groups, 'g1', 'work')).toEqual({ refused: 'name-taken' });
    expect(renameGroup(groups, 'gone', 'x')).toEqual({ refused: 'no-group' });
    expect(deleteGroup(groups, 'g2')).toEqual({ groups: [groups[0]] });
    expect(deleteGroup(groups, 'gone')).toEqual({ refused: 'no-group' });
  });

  it('puts a contact in or takes it out, up to the member limit, and stores members sorted', () => {
    const added = setMember(groups, 'g2', 'c', true);
    expect('groups' in added && [...added.groups[1].members]).toEqual(['c']);
    const removed = setMember(groups, 'g1', 'a', false);
    expect('groups' in removed && storedGroups(removed.groups).groups[0].members).toEqual(['b']);
    const crowded = [group('g', 'Big', Array.from({ length: MAX_MEMBERS }, (_, i) => `m${i}`))];
    expect(setMember(crowded, 'g', 'new', true)).toEqual({ refused: 'group-full' });
    expect(setMember(crowded, 'g', 'm1', true)).toMatchObject({ groups: [{}] });
    expect(storedGroups(groups).groups[0]).toEqual({ id: 'g1', name: 'Family', members: ['a', 'b'] });
  });
});

describe('the block of a contact', () => {
  it('reads hidden, muted or none, each contact once', () => {
    const prefs = { blocks: { list: [{ contactId: 'a', at: 1 }, { contactId: 'b', muteOnly: true }, { contactId: 'a', muteOnly: true }, { muteOnly: true }] } };
    expect(readBlocked(prefs)).toEqual([{ contactId: 'a', muteOnly: false }, { contactId: 'b', muteOnly: true }]);
    expect(readBlocked(null)).toEqual([]);
  });
});
