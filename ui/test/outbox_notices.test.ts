import { describe, expect, it } from 'vitest';
import { outboxRetry, readOutboxFlags } from '../src/chats/outbox_notices';

describe('the outbox notices', () => {
  it('show what the kernel answers true, and count failures and odd answers as false', async () => {
    const answer = (v: unknown) => () => Promise.resolve(v);
    const fail = () => Promise.reject(new Error('Unknown call.'));
    expect(await readOutboxFlags({ outboxHeld: answer(false), outboxPaused: answer(true) })).toEqual({ held: false, paused: true });
    expect(await readOutboxFlags({ outboxHeld: fail, outboxPaused: answer('yes') })).toEqual({ held: false, paused: false });
  });

  it('try again one call at a time, and a failure leaves delivery paused', async () => {
    let calls = 0;
    let settle: (v: unknown) => void = () => {};
    const kernel = {
      retryOutboxMigration: () => {
        calls += 1;
        return new Promise((resolve) => {
          settle = resolve;
        });
      },
    };
    const retry = outboxRetry(kernel);
    const first = retry();
    const second = retry();
    expect(calls).toBe(1);
    settle({ paused: false });
    expect(await Promise.all([first, second])).toEqual([false, false]);

    const failing = outboxRetry({ retryOutboxMigration: () => Promise.reject(new Error('kestrix is locked.')) });
    expect(await failing()).toBe(true);
    expect(await outboxRetry({ retryOutboxMigration: () => Promise.resolve({ paused: true }) })()).toBe(true);
    expect(calls).toBe(1);
    retry();
    expect(calls).toBe(2);
  });
});
