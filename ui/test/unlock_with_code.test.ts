import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { READ_ERROR, unlockWithCode, waitText } from '../src/lock/unlock_with_code';
import { manualClock } from './manual_clock';

const clock = manualClock;

const en = translator(LANGUAGES[0]);
const da = translator(LANGUAGES[1]);

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('unlocking with the code', () => {
  it('shows the progress texts in turn and opens', async () => {
    const c = clock();
    const answer = deferred<unknown>();
    const phases: string[] = [];
    const outcome = unlockWithCode({ unlock: () => answer.promise, lockState: async () => null }, '1234', en, c.timers, (p) => phases.push(p));
    await c.advance(0);
    expect(phases).toEqual(['Checking the code …']);
    await c.advance(1500);
    await c.advance(6500);
    expect(phases).toEqual(['Checking the code …', 'Opening your keys …', 'This is taking a little longer than usual …']);
    answer.resolve({ enabled: true, locked: false });
    expect(await outcome).toEqual({ kind: 'opened', view: { enabled: true, locked: false } });
    expect(c.pending.size).toBe(0);
  });

  it('gives up after 25 s even when the kernel answers later', async () => {
    const c = clock();
    const answer = deferred<unknown>();
    const outcome = unlockWithCode({ unlock: () => answer.promise, lockState: async () => null }, '1234', en, c.timers, () => {});
    await c.advance(25_000);
    answer.resolve({ enabled: true, locked: false });
    expect(await outcome).toEqual({ kind: 'timed-out' });
  });

  it.each([
    ['a lock message, translated', 'Wrong code.', da, 'Forkert kode.', null],
    ['any other sentence, as the general text with the sentence as detail', 'The profile database is busy.', da,
      'kestrix kunne ikke åbnes. Prøv igen.', 'The profile database is busy.'],
    ['no sentence at all', '', en, 'kestrix could not be opened. Try again.', null],
  ])('fails with %s and reads the wait', async (_, sentence, t, shown, detail) => {
    const c = clock();
    const kernel = {
      unlock: () => Promise.reject(new Error(sentence)),
      lockState: async () => ({ enabled: true, locked: true, retryAt: 31_000 }),
    };
    const outcome = await unlockWithCode(kernel, 'x', t, c.timers, () => {});
    expect(outcome).toEqual({ kind: 'failed', message: shown, detail, view: { enabled: true, locked: true, retryAt: 31_000 }, readError: false });
  });

  it('turns a storage read failure into the read-error notice, with no message', async () => {
    const c = clock();
    const kernel = { unlock: () => Promise.reject(new Error(READ_ERROR)), lockState: () => new Promise(() => {}) };
    const outcome = unlockWithCode(kernel, 'x', en, c.timers, () => {});
    await c.advance(0);
    await c.advance(5_000);
    expect(await outcome).toEqual({ kind: 'failed', message: null, detail: null, view: null, readError: true });
  });

  it('counts the wait down in whole seconds, rounded up', () => {
    expect(waitText(en, 31_000, 0)).toBe('Too many wrong attempts. Try again in 31 s.');
    expect(waitText(en, 31_000, 29_001)).toBe('Too many wrong attempts. Try again in 2 s.');
    expect(waitText(da, 1_000, 999)).toBe('For mange forkerte forsøg. Prøv igen om 1 s.');
    expect(waitText(en, 31_000, 31_000)).toBeNull();
    expect(waitText(en, undefined, 0)).toBeNull();
  });
});
