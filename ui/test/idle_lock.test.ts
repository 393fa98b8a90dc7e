import { describe, expect, it } from 'vitest';
import { IdleLock, idleMinutes } from '../src/shell/idle_lock';
import { manualClock } from './manual_clock';

function harness({ failFirst = false } = {}) {
  const clock = manualClock();
  let activity = () => {};
  let shown = () => {};
  const locks: number[] = [];
  let calls = 0;
  const idle = new IdleLock(
    {
      now: clock.timers.now,
      timers: clock.timers,
      onActivity: (fn) => ((activity = fn), () => (activity = () => {})),
      onShown: (fn) => ((shown = fn), () => (shown = () => {})),
    },
    async () => {
      calls += 1;
      if (failFirst && calls === 1) throw new Error('kestrix is locked.');
      locks.push(clock.timers.now());
    },
  );
  return { idle, clock, locks, act: () => activity(), show: () => shown(), calls: () => calls };
}

describe('idle lock', () => {
  it.each([
    [{ idleLock: 1 }, 1], [{ idleLock: 60 }, 60], [{ idleLock: 0 }, 0], [{ idleLock: 2 }, 0], [{ idleLock: '5' }, 0],
    [{}, 0], [null, 0], ['Unknown call.', 0],
  ])('%j counts as %i minutes', (prefs, minutes) => {
    expect(idleMinutes(prefs)).toBe(minutes);
  });

  it.each([0, 3_000, 9_999, 17_500])('with 1 minute, input at %i ms is followed by the lock 60 to 70 s later', async (at) => {
    const h = harness();
    h.idle.arm(1);
    await h.clock.advance(at);
    h.act();
    await h.clock.advance(59_999);
    expect(h.locks).toEqual([]);
    await h.clock.advance(10_001);
    expect(h.locks.length).toBe(1);
    expect(h.locks[0] - at).toBeGreaterThanOrEqual(60_000);
    expect(h.locks[0] - at).toBeLessThanOrEqual(70_000);
  });

  it('input keeps postponing it; showing the page checks at once', async () => {
    const h = harness();
    h.idle.arm(5);
    for (let i = 0; i < 10; i++) {
      await h.clock.advance(240_000);
      h.act();
    }
    expect(h.locks).toEqual([]);
    await h.clock.advance(300_000 - 1);
    h.show();
    await h.clock.settle();
    expect(h.locks).toEqual([]);
    await h.clock.advance(1);
    h.show();
    await h.clock.settle();
    expect(h.locks).toEqual([2_700_000]);
  });

  it('off means never; a new time counts from when it is set; stopping ends it', async () => {
    const h = harness();
    h.idle.arm(0);
    await h.clock.advance(3_600_000);
    expect(h.locks).toEqual([]);
    h.idle.arm(1);
    await h.clock.advance(70_000);
    expect(h.locks).toEqual([3_660_000]);
    h.idle.stop();
    await h.clock.advance(3_600_000);
    expect(h.locks.length).toBe(1);
  });

  it('a lock that fails is tried again after the full time', async () => {
    const h = harness({ failFirst: true });
    h.idle.arm(1);
    await h.clock.advance(60_000);
    expect(h.calls()).toBe(1);
    await h.clock.advance(59_999);
    expect(h.calls()).toBe(1);
    await h.clock.advance(10_001);
    expect(h.calls()).toBe(2);
    expect(h.locks.length).toBe(1);
  });
});
