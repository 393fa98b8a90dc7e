import { describe, expect, it } from 'vitest';
import { KernelClient } from '../src/kernel/kernel_client';
import { createFacade } from '../src/kernel/kernel_facade';
import { KERNEL_OPERATIONS } from '../src/kernel/operations';
import { type Timers, UNSAVED_OPERATIONS, UNSAVED_SHOWN_MS, UNSAVED_TEXT, UnsavedNotice, unsavedTexts } from '../src/kernel/unsaved_notice';
import { fakeKernels, recordingEnvironment, settle } from './fake_kernel';

function manualTimers() {
  let now = 0;
  const pending = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  const timers: Timers = {
    set: (fn, ms) => {
      pending.set(next, { at: now + ms, fn });
      return next++;
    },
    clear: (handle) => pending.delete(handle as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...pending]) {
      if (t.at <= now) {
        pending.delete(id);
        t.fn();
      }
    }
  };
  return { timers, advance };
}

function facade() {
  const { open, kernels } = fakeKernels();
  const client = new KernelClient(open, recordingEnvironment());
  const clock = manualTimers();
  const notice = new UnsavedNotice(clock.timers);
  const kernel = createFacade(client, notice);
  client.start();
  // Answers the latest call with `value`.
  const answer = async (value: unknown) => {
    await settle();
    const call = kernels[0].calls[kernels[0].calls.length - 1];
    kernels[0].reply({ t: 'res', id: call.id, ok: true, value });
  };
  return { kernel, kernels, notice, clock, client, answer };
}

describe('kernel facade', () => {
  it('has one method per operation, passing its arguments in order', async () => {
    const { kernel, kernels, answer } = facade();
    expect(KERNEL_OPERATIONS).toHaveLength(102);
    for (const name of KERNEL_OPERATIONS) expect(typeof kernel[name]).toBe('function');
    const sent = kernel.send('05ab', 'hello', null);
    await answer({ id: 'm1' });
    await expect(sent).resolves.toEqual({ id: 'm1' });
    expect(kernels[0].calls[0]).toEqual({ id: 1, method: 'send', args: ['05ab', 'hello', null] });
  });

  it('shows the not-saved notice for exactly the 21 operations that report it', async () => {
    expect(UNSAVED_OPERATIONS.size).toBe(21);
    for (const name of KERNEL_OPERATIONS) {
      for (const result of ['unsaved', { ok: false, error: 'unsaved' }]) {
        const { kernel, notice, answer } = facade();
        const call = (kernel[name] as (...a: unknown[]) => Promise<unknown>)();
        await answer(result);
        await call;
        expect(notice.visible, `${name} → ${JSON.stringify(result)}`).toBe(UNSAVED_OPERATIONS.has(name));
      }
    }
  });

  it('does not show it for other refusals or successes', async () => {
    for (const result of [{ ok: false, error: 'full' }, { ok: true }, 'Unsaved', null, { error: ['unsaved'] }]) {
      const { kernel, notice, answer } = facade();
      const call = kernel.setPinned('05ab', true);
      await answer(result);
      await call;
      expect(notice.visible).toBe(false);
    }
  });

  it('keeps the notice ten seconds after the latest report, and dismissal hides it at once', async () => {
    const { kernel, notice, clock, answer } = facade();
    const shown: boolean[] = [];
    kernel.onUnsaved((s) => shown.push(s));
    let call = kernel.setMuted('05ab', 'hour');
    await answer('unsaved');
    await call;
    clock.advance(UNSAVED_SHOWN_MS - 1000);
    call = kernel.setArchived('05ab', true);
    await answer({ ok: false, error: 'unsaved' });
    await call;
    clock.advance(UNSAVED_SHOWN_MS - 1000);
    expect(notice.visible).toBe(true);
    clock.advance(1000);
    expect(notice.visible).toBe(false);
    expect(shown).toEqual([true, false]);

    call = kernel.setPrefs({});
    await answer({ error: 'unsaved' });
    await call;
    kernel.dismissUnsaved();
    expect(shown).toEqual([true, false, true, false]);
  });

  it('subscribes by event and raises the interface\'s own open-chat event', () => {
    const { kernel, kernels, client } = facade();
    const got: unknown[] = [];
    kernel.onMessage((m) => got.push(['message', m]));
    kernel.onLock((m) => got.push(['lock', m]));
    kernel.onOpenChat((peer) => got.push(['open', peer]));
    kernels[0].reply({ t: 'ev', channel: 'api:message', value: { text: 'hi' } });
    kernels[0].reply({ t: 'ev', channel: 'api:lock', value: { locked: true } });
    client.raise('api:open-chat', '05cd');
    expect(got).toEqual([
      ['message', { text: 'hi' }],
      ['lock', { locked: true }],
      ['open', '05cd'],
    ]);
  });
});

describe('the not-saved notice texts', () => {
  it('speak the interface language, English for anything but Danish', () => {
    expect(unsavedTexts('en')).toEqual({ text: UNSAVED_TEXT, dismiss: 'Dismiss' });
    expect(unsavedTexts('fr').text).toBe(UNSAVED_TEXT);
    expect(unsavedTexts('da').dismiss).toBe('Luk');
  });

  it('saves the edits still waiting before it locks the kernel, and locks anyway when one fails', async () => {
    const { kernel, kernels, answer } = facade();
    const stop = kernel.beforeLock(() => kernel.setDraft('05ab', 'half a sentence'));
    kernel.beforeLock(() => Promise.reject(new Error('kestrix is locked.')));
    const locked = kernel.lockNow();
    await answer({ ok: true });
    await settle();
    expect(kernels[0].calls.map((c) => c.method)).toEqual(['setDraft', 'lockNow']);
    await answer({ enabled: true, locked: true });
    await expect(locked).resolves.toEqual({ enabled: true, locked: true });
    stop();
    void kernel.lockNow();
    await settle();
    expect(kernels[0].calls.map((c) => c.method)).toEqual(['setDraft', 'lockNow', 'lockNow']);
  });
});
