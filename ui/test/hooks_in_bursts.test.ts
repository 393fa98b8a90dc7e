// @vitest-environment happy-dom
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { KernelFacade } from '../src/kernel/kernel_facade';
import { useKernelRead } from '../src/kernel/use_kernel_read';
import { PAGE, type ThreadWindow, useThreadWindow } from '../src/thread/thread_window';
import { settle } from './fake_kernel';

// A kernel with the thread's calls only: listings wait for the test's answer, events are fired by hand.
function threadKernel() {
  const reads: { peer: string; limit: number; resolve(v: unknown): void; reject(e: Error): void }[] = [];
  const listeners = { message: new Set<(v: unknown) => void>(), changed: new Set<(v: unknown) => void>() };
  const on = (set: Set<(v: unknown) => void>) => (f: (v: unknown) => void) => {
    set.add(f);
    return () => void set.delete(f);
  };
  const kernel = {
    listMessages: (peer: string, opts: { limit: number }) => new Promise((resolve, reject) => reads.push({ peer, limit: opts.limit, resolve, reject })),
    onMessage: on(listeners.message),
    onChanged: on(listeners.changed),
  } as unknown as KernelFacade;
  const fire = (channel: 'message' | 'changed') => [...listeners[channel]].forEach((f) => f(null));
  let answered = 0;
  const answer = async (ok: boolean, value: unknown) => {
    const read = reads[answered++];
    if (!read) throw new Error('no listing is waiting');
    await act(async () => {
      if (ok) read.resolve(value);
      else read.reject(new Error(value as string));
      await settle();
    });
  };
  return { kernel, reads, fire, answer };
}

const messages = (...ids: string[]) => ids.map((id, ts) => ({ id, text: `text of ${id}`, ts }));

let host: HTMLElement;
afterEach(() => {
  render(null, host);
});

function show(kernel: KernelFacade, peer: string) {
  host ??= document.createElement('div');
  const seen: { window: ThreadWindow | null } = { window: null };
  const Probe = ({ peer: p }: { peer: string }) => {
    seen.window = useThreadWindow(kernel, p);
    return null;
  };
  const draw = (p: string) => act(() => render(h(Probe, { peer: p }), host));
  draw(peer);
  return { seen, draw };
}

describe('the open thread while a poll brings many messages', () => {
  it('reads the chat twice for a thousand messages, the whole window when a change came among them', async () => {
    const k = threadKernel();
    const { seen } = show(k.kernel, 'ada');
    expect(k.reads, 'a lone read starts at once').toHaveLength(1);
    for (let i = 1; i <= 1000; i++) {
      k.fire('message');
      if (i === 500) k.fire('changed');
    }
    expect(k.reads).toHaveLength(1);
    const history = Array.from({ length: PAGE + 100 }, (_, i) => `old${i}`);
    await k.answer(true, messages(...history));
    expect(k.reads.map((r) => r.limit), 'one more read, of all that is held (an edit may be anywhere in it)').toEqual([PAGE, PAGE + 100]);
    await k.answer(true, messages(...history.slice(2), 'm999', 'm1000'));
    expect(k.reads).toHaveLength(2);
    expect(seen.window?.messages.slice(-3).map((m) => m.id)).toEqual([history.at(-1), 'm999', 'm1000']);
  });

  it('reads again after a listing the kernel failed', async () => {
    const k = threadKernel();
    const { seen } = show(k.kernel, 'ada');
    k.fire('message');
    await k.answer(false, 'kestrix is locked.');
    await k.answer(true, messages('m1'));
    k.fire('message');
    expect(k.reads).toHaveLength(3);
    await k.answer(true, messages('m1', 'm2'));
    expect(seen.window?.messages.map((m) => m.id)).toEqual(['m1', 'm2']);
  });

  it('reads another chat at once and drops the answer still coming for the one before', async () => {
    const k = threadKernel();
    const { seen, draw } = show(k.kernel, 'ada');
    k.fire('message');
    draw('bo');
    expect(k.reads.map((r) => r.peer)).toEqual(['ada', 'bo']);
    await k.answer(true, messages('from ada'));
    expect(seen.window?.messages).toEqual([]);
    await k.answer(true, messages('from bo'));
    expect(seen.window?.messages.map((m) => m.id)).toEqual(['from bo']);
    expect(k.reads.map((r) => r.peer), 'the message heard for the chat left is not read for it').toEqual(['ada', 'bo']);
  });
});

describe('a screen\'s own read while the kernel reports a burst of changes', () => {
  it('reads twice for a hundred changes, takes the last answer, and keeps reading after a failure', async () => {
    const answers: { resolve(v: unknown): void; reject(e: Error): void }[] = [];
    const read = () => new Promise((resolve, reject) => answers.push({ resolve, reject }));
    const changes = new Set<() => void>();
    const taken: unknown[] = [];
    let failures = 0;
    host ??= document.createElement('div');
    const Probe = () => {
      useKernelRead(read, (v) => void taken.push(v), () => void (failures += 1), (reread) => {
        changes.add(reread);
        return () => void changes.delete(reread);
      });
      return null;
    };
    act(() => render(h(Probe, {}), host));
    const change = () => [...changes].forEach((f) => f());
    for (let i = 0; i < 100; i++) change();
    expect(answers).toHaveLength(1);
    await act(async () => {
      answers[0].reject(new Error('Unknown call.'));
      await settle();
    });
    expect([answers.length, failures]).toEqual([2, 1]);
    await act(async () => {
      answers[1].resolve('after the burst');
      await settle();
    });
    expect([answers.length, taken]).toEqual([2, ['after the burst']]);
    change();
    expect(answers, 'quiet again: a change reads at once').toHaveLength(3);
  });
});
