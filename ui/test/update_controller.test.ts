import { describe, expect, it } from 'vitest';
import { UpdateController, type WaitingWorker } from '../src/offline/update_controller';
import { UpdateNotice } from '../src/offline/update_notice';
import { manualClock } from './manual_clock';

function harness({ controlled = true, automatic = false, userAllowed = true } = {}) {
  const clock = manualClock();
  let changeListener = () => {};
  const container = { controller: controlled ? {} : null, addEventListener: (_: string, fn: () => void) => (changeListener = fn) };
  const posted: unknown[] = [];
  const worker: WaitingWorker = { state: 'installed', postMessage: (m) => posted.push(m), addEventListener: () => {} };
  let reloads = 0;
  const notice = new UpdateNotice();
  let offers = 0;
  const controller = new UpdateController(
    container,
    {
      mayApply: async () => automatic,
      userMayApply: async () => userAllowed,
      onReady: (apply) => {
        offers += 1;
        notice.offer(apply);
      },
    },
    clock.timers,
    () => (reloads += 1),
  );
  return { controller, worker, posted, notice, clock, change: () => changeListener(), reloads: () => reloads, offers: () => offers };
}

describe('switching to a new version', () => {
  it('a first installation has nothing to replace', async () => {
    const h = harness({ controlled: false, automatic: true });
    await h.controller.consider(h.worker);
    expect(h.posted).toEqual([]);
    expect(h.offers()).toBe(0);
  });

  it('switches at once where it may, and reloads a single time', async () => {
    const h = harness({ automatic: true });
    await h.controller.consider(h.worker);
    expect(h.posted).toEqual(['skip-waiting']);
    h.change();
    h.change();
    expect(h.reloads()).toBe(1);
  });

  it('otherwise offers the switch once; the user’s press switches and reloads', async () => {
    const h = harness();
    await h.controller.consider(h.worker);
    await h.controller.consider(h.worker);
    expect(h.offers()).toBe(1);
    expect(h.posted).toEqual([]);
    const pressed = h.notice.apply();
    expect(await Promise.race([h.notice.apply(), Promise.resolve('joined')])).toBe('joined');
    await h.clock.settle();
    expect(h.posted).toEqual(['skip-waiting']);
    h.change();
    expect(await pressed).toBe(true);
    expect(h.reloads()).toBe(1);
    expect(await h.notice.apply()).toBe(true);
  });

  it('a refused check answers false and leaves the offer standing', async () => {
    const h = harness({ userAllowed: false });
    await h.controller.consider(h.worker);
    expect(await h.notice.apply()).toBe(false);
    expect(h.posted).toEqual([]);
    expect(h.notice.ready).toBe(true);
  });

  it('a takeover that does not come within 10 s answers false, and a late one does not reload', async () => {
    const h = harness();
    await h.controller.consider(h.worker);
    const pressed = h.notice.apply();
    await h.clock.settle();
    await h.clock.advance(10_000);
    expect(await pressed).toBe(false);
    h.change();
    expect(h.reloads()).toBe(0);
  });

  it('a press on the offer of a version that a newer one replaced switches to the newer one', async () => {
    const h = harness();
    const laterPosted: unknown[] = [];
    const later: WaitingWorker = { state: 'installed', postMessage: (m) => laterPosted.push(m), addEventListener: () => {} };
    const registration = { waiting: h.worker as WaitingWorker | null, installing: null, addEventListener: () => {} };
    h.controller.watch(registration);
    await h.clock.settle();
    expect(h.offers()).toBe(1);
    // The newer version is installed; its own check has not answered yet when the user presses.
    (h.worker as { state: string }).state = 'redundant';
    registration.waiting = later;
    const pressed = h.notice.apply();
    await h.clock.settle();
    expect(h.posted).toEqual([]);
    expect(laterPosted).toEqual(['skip-waiting']);
    h.change();
    expect(await pressed).toBe(true);
    expect(h.reloads()).toBe(1);
  });

  it('an automatic check that answers after a newer version arrived leaves the switch to the newer one', async () => {
    const h = harness({ automatic: true });
    const later: WaitingWorker = { state: 'installed', postMessage: () => {}, addEventListener: () => {} };
    const registration = { waiting: null as WaitingWorker | null, installing: null, addEventListener: () => {} };
    h.controller.watch(registration);
    const considered = h.controller.consider(h.worker);
    registration.waiting = later;
    await considered;
    expect(h.posted).toEqual([]);
  });

  it('a press while the check of an offer since replaced runs waits for it, then asks about the newer version', async () => {
    const notice = new UpdateNotice();
    let refuse = () => {};
    const older = () => new Promise<boolean>((done) => (refuse = () => done(false)));
    let newerAsked = 0;
    notice.offer(older);
    const first = notice.apply();
    notice.offer(async () => {
      newerAsked += 1;
      return true;
    });
    const second = notice.apply();
    expect(newerAsked).toBe(0);
    refuse();
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(newerAsked).toBe(1);
  });
});
