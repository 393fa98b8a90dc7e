import { describe, expect, it } from 'vitest';
import { checkConfirmation, drawPositions, uniformBelow } from '../src/onboarding/confirm_words';

const cryptoFill = (a: Uint32Array) => void globalThis.crypto.getRandomValues(a);

describe('confirming the key card', () => {
  it('draws three distinct positions in ascending order', () => {
    for (let i = 0; i < 200; i++) {
      const p = drawPositions(25, cryptoFill);
      expect(p).toHaveLength(3);
      expect(new Set(p).size).toBe(3);
      expect([...p].sort((a, b) => a - b)).toEqual(p);
      expect(Math.min(...p)).toBeGreaterThanOrEqual(1);
      expect(Math.max(...p)).toBeLessThanOrEqual(25);
    }
  });

  it('rejects draws that would bias the result', () => {
    const draws = [0xffff_ffff, 0xffff_fffe, 7];
    const fill = (a: Uint32Array) => void (a[0] = draws.shift() as number);
    expect(uniformBelow(25, fill)).toBe(7);
  });

  it('gives every position a fair chance', () => {
    const counts = new Array(26).fill(0);
    for (let i = 0; i < 5000; i++) for (const p of drawPositions(25, cryptoFill)) counts[p]++;
    // 600 expected per position; a uniform draw stays well inside these bounds.
    for (let p = 1; p <= 25; p++) expect(counts[p]).toBeGreaterThan(450);
    for (let p = 1; p <= 25; p++) expect(counts[p]).toBeLessThan(750);
  });

  const card = Array.from({ length: 25 }, (_, i) => `word${i + 1}`);
  card[3] = 'kærlighed';

  it('matches words typed with spaces, capitals or another Unicode form', () => {
    expect(checkConfirmation([2, 4, 9], ['  Word2 ', 'ka\u030arlighed'.replace('a\u030a', 'æ'), 'WORD9'], card)).toBeNull();
    expect(checkConfirmation([4], ['KÆRLIGHED'.normalize('NFD')], card)).toBeNull();
  });

  it('names the first bad field in position order, empty or wrong', () => {
    expect(checkConfirmation([2, 4, 9], ['word2', 'wrong', ''], card)).toEqual({
      field: 1, key: 'onboarding.text.word-no-wrong', n: 4,
    });
    expect(checkConfirmation([2, 4, 9], ['  ', 'wrong', ''], card)).toEqual({
      field: 0, key: 'onboarding.text.type-word-no', n: 2,
    });
  });
});
