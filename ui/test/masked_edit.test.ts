import { describe, expect, it } from 'vitest';
import { maskedText, mergeMaskedEdit } from '../src/widgets/masked_edit';

describe('a code field drawn as discs by hand', () => {
  it.each([
    ['typing at the end', 'ab', '••c', 3, 'abc'],
    ['typing into an empty field', '', 'x', 1, 'x'],
    ['typing in the middle', 'abcd', '••X••', 3, 'abXcd'],
    ['pasting at the start', 'cd', 'ab••', 2, 'abcd'],
    ['Backspace at the end', 'abc', '••', 2, 'ab'],
    ['Backspace in the middle', 'abcd', '•••', 1, 'acd'],
    ['Delete in the middle', 'abcd', '•••', 2, 'abd'],
    ['a selection replaced by one key', 'abcdef', '••X••', 3, 'abXef'],
    ['everything replaced by a paste', 'old', 'new-code', 8, 'new-code'],
    ['everything deleted', 'abc', '', 0, ''],
    ['a character beyond the basic plane', 'ab', '••😀', 4, 'ab😀'],
    ['deleting one beyond the basic plane', 'a😀b', '••', 1, 'ab'],
  ])('%s', (_, real, shown, caret, expected) => {
    expect(mergeMaskedEdit(real, shown, caret)).toBe(expected);
  });

  it('shows one disc per character', () => {
    expect(maskedText('a😀b')).toBe('•••');
    expect(maskedText('')).toBe('');
  });
});
