import { describe, expect, it } from 'vitest';
import {
  cleanTyped, correctionLines, correctionsFor, isBadSlot, isComplete, levenshtein, PHRASE_WORDS, splitPasted,
  spreadWords, suggestionsFor,
} from '../src/onboarding/phrase_words';

const list = ['abandon', 'ability', 'able', 'about', 'above', 'absent', 'absorb', 'abstract', 'absurd', 'cable', 'table', 'tablet'];
const empty = () => Array<string>(PHRASE_WORDS).fill('');

describe('typing and pasting', () => {
  it('keeps only the letters of the list alphabet, lower-cased', () => {
    expect(cleanTyped('Æble-Grød 2!')).toBe('æblegrød');
  });

  it.each([
    ['a numbered list', Array.from({ length: 25 }, (_, i) => `${i + 1}. w${String.fromCharCode(97 + (i % 26))}x`).join('\n')],
    ['parentheses and colons', Array.from({ length: 25 }, (_, i) => `${i + 1}) w${String.fromCharCode(97 + (i % 26))}x`).join(' ')],
  ])('splits %s into its words', (_, text) => {
    const words = splitPasted(text);
    expect(words).toHaveLength(25);
    expect(words[0]).toBe('wax');
    expect(words[24]).toBe('wyx');
  });

  it('splits on commas, semicolons, middle dots and bars and drops other characters', () => {
    expect(splitPasted('Abandon,ability;able · about|above  1:absent 12-absorb "abstract"')).toEqual([
      'abandon', 'ability', 'able', 'about', 'above', 'absent', 'absorb', 'abstract',
    ]);
  });

  it('spreads a short paste from the current slot, a full one from the first', () => {
    const slots = empty();
    slots[0] = 'keep';
    const short = spreadWords(slots, 23, ['x', 'y', 'z']);
    expect(short.slice(22)).toEqual(['', 'x', 'y']);
    expect(short[0]).toBe('keep');
    const full = spreadWords(slots, 10, Array.from({ length: 26 }, (_, i) => `w${i}`));
    expect(full[0]).toBe('w0');
    expect(full[24]).toBe('w24');
  });
});

describe('the word list', () => {
  it('offers at most six words for a prefix', () => {
    expect(suggestionsFor('ab', list)).toEqual(['abandon', 'ability', 'able', 'about', 'above', 'absent']);
    expect(suggestionsFor('', list)).toEqual([]);
    expect(suggestionsFor('q', list)).toEqual([]);
  });

  it('marks the slot being typed bad only once no word starts with it', () => {
    const known = new Set(list);
    const slots = empty();
    slots[0] = 'abso';
    slots[1] = 'abso';
    expect(isBadSlot(slots, 0, 0, known, list)).toBe(false);
    expect(isBadSlot(slots, 1, 0, known, list)).toBe(true);
    slots[0] = 'absq';
    expect(isBadSlot(slots, 0, 0, known, list)).toBe(true);
    expect(isBadSlot(slots, 0, 0, null, list)).toBe(false);
  });

  it('computes edit distances', () => {
    expect(levenshtein('', 'abc')).toBe(3);
    expect(levenshtein('kitten', 'sitting')).toBe(3);
    expect(levenshtein('table', 'table')).toBe(0);
  });

  it('corrects within two edits and two letters of length, closest first, then alphabetical, at most three', () => {
    expect(correctionsFor('tabel', list)).toEqual(['table', 'tablet']);
    expect(correctionsFor('abov', list)).toEqual(['above', 'able', 'about']);
    expect(correctionsFor('zzzzzz', list)).toEqual([]);
  });

  it('lists corrections for up to three bad slots and counts the rest', () => {
    const slots = empty();
    for (const i of [2, 5, 9, 12, 20]) slots[i] = 'tabel';
    const result = correctionLines(slots, null, list);
    expect(result.lines.map((l) => l.index)).toEqual([2, 5, 9]);
    expect(result.more).toBe(2);
  });

  it('is complete only with every slot filled from the list', () => {
    const slots = Array<string>(PHRASE_WORDS).fill('able');
    expect(isComplete(slots, new Set(list))).toBe(true);
    slots[7] = 'abel';
    expect(isComplete(slots, new Set(list))).toBe(false);
    expect(isComplete(slots, null)).toBe(true);
    slots[7] = '';
    expect(isComplete(slots, null)).toBe(false);
  });
});
