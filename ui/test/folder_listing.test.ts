import { describe, expect, it } from 'vitest';
import { folderErrorKey, folderMembers, folderNameRefusal, NO_FOLDERS, readFolderListing } from '../src/folders/folder_listing';
import { narrowedBy } from '../src/chats/list_narrowing';

const A = `05${'a'.repeat(64)}`;
const B = `05${'b'.repeat(64)}`;

describe('the folder listing', () => {
  it('keeps well-formed folders and only filings that name one of them', () => {
    const listing = readFolderListing({
      folders: [{ id: 'f1', name: ' Work ' }, { id: 'f1', name: 'again' }, { id: 'f2', name: '' }, null, { id: 3, name: 'x' }, { id: 'f4', name: 'Home' }],
      assign: { [A.toUpperCase()]: 'f1', [B]: 'f2', x: 7 },
    });
    expect(listing.folders).toEqual([{ id: 'f1', name: 'Work' }, { id: 'f4', name: 'Home' }]);
    expect([...listing.assign]).toEqual([[A, 'f1']]);
    expect(folderMembers(listing, 'f1')).toEqual(new Set([A]));
    expect(folderMembers(listing, 'f4')).toEqual(new Set());
  });

  it.each([null, 'x', [], { folders: 'no', assign: [] }])('reads %j as no folders', (raw) => {
    expect(readFolderListing(raw)).toEqual(NO_FOLDERS);
  });

  const two = readFolderListing({ folders: [{ id: 'f1', name: 'Work' }, { id: 'f2', name: 'Home' }], assign: {} });
  const full = readFolderListing({ folders: Array.from({ length: 20 }, (_, i) => ({ id: `f${i + 1}`, name: `n${i}` })) });
  it.each([
    [two, 'Travel', undefined, null],
    [two, '   ', undefined, 'folder-name-empty'],
    [two, 'x'.repeat(33), undefined, 'folder-name-long'],
    [two, 'ø'.repeat(32), undefined, null],
    [two, ' WORK ', undefined, 'folder-name-taken'],
    [two, 'work', 'f1', null],
    [two, 'home', 'f1', 'folder-name-taken'],
    [full, 'one more', undefined, 'folder-full'],
    [full, 'renamed', 'f3', null],
  ])('a name refused before asking: %#', (listing, name, renaming, refusal) => {
    expect(folderNameRefusal(listing, name, renaming)).toBe(refusal);
  });

  it.each([['full', 'folder-full'], ['name-taken', 'folder-name-taken'], ['unknown-folder', 'folder-gone'], ['unsaved', 'failed'], [undefined, 'failed']])(
    'the kernel code %s reads as %s', (code, key) => expect(folderErrorKey(code)).toBe(key));
});

describe('narrowing the chat list', () => {
  const listing = readFolderListing({ folders: [{ id: 'f1', name: 'Work' }], assign: { [A]: 'f1' } });
  const groups = [{ id: 'f1', name: 'Family', members: new Set([B]) }];
  it('tells a folder from a group of the same id, and forgets a choice that no longer exists', () => {
    expect(narrowedBy('folder:f1', listing, groups)).toEqual({ kind: 'folder', members: new Set([A]) });
    expect(narrowedBy('group:f1', listing, groups)).toEqual({ kind: 'group', members: new Set([B]) });
    expect(narrowedBy('folder:f9', listing, groups)).toBeNull();
    expect(narrowedBy('group:f9', listing, groups)).toBeNull();
    expect(narrowedBy('', listing, groups)).toBeNull();
    expect(narrowedBy('f1', listing, groups)).toBeNull();
  });
});
