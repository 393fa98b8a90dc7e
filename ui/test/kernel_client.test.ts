import { describe, expect, it } from 'vitest';
import { KernelClient } from '../src/kernel/kernel_client';
import { fakeKernels, recordingEnvironment, settle } from './fake_kernel';

function client() {
  const { open, kernels } = fakeKernels();
  const env = recordingEnvironment();
  return { client: new KernelClient(open, env), kernels, env };
}

describe('kernel client calls', () => {
  it('holds calls until started, numbers them from 1 and pairs results arriving out of order', async () => {
    const { client: c, kernels } = client();
    const first = c.call('about');
    const second = c.call('listMessages', ['05ab']);
    await settle();
    expect(kernels).toHaveLength(0);

    c.start();
    await settle();
    expect(kernels[0].calls).toEqual([
      { id: 1, method: 'about', args: [] },
      { id: 2, method: 'listMessages', args: ['05ab'] },
    ]);
    kernels[0].reply({ t: 'res', id: 2, ok: false, error: 'Unknown contact.' });
    kernels[0].reply({ t: 'res', id: 99, ok: true, value: 'stray' });
    kernels[0].reply({ t: 'res', id: 1, ok: true, value: { platform: 'web' } });
    await expect(first).resolves.toEqual({ platform: 'web' });
    await expect(second).rejects.toThrow(/^Unknown contact\.$/);
  });

  it.each([
    ['its own text', 'WebAssembly.instantiate(): out of memory', 'WebAssembly.instantiate(): out of memory'],
    ['no text', null, 'kestrix could not start.'],
  ])('fails every waiting call when the kernel fails before a word, with %s', async (_, text, expected) => {
    const { client: c, kernels } = client();
    const waiting = [c.call('about'), c.call('net')];
    c.start();
    await settle();
    kernels[0].fail(text);
    for (const call of waiting) await expect(call).rejects.toThrow(expected);
    await expect(c.call('about')).rejects.toThrow(expected);
  });

  it('ignores a failure report once the kernel has answered', async () => {
    const { client: c, kernels } = client();
    c.start();
    const about = c.call('about');
    await settle();
    kernels[0].reply({ t: 'ev', channel: 'api:net', value: { state: 'connecting' } });
    kernels[0].fail('late');
    kernels[0].reply({ t: 'res', id: 1, ok: true, value: 'fine' });
    await expect(about).resolves.toBe('fine');
  });
});

describe('kernel client events', () => {
  it('restarts: a fresh kernel, waiting calls fail as locked, the title reset and visibility sent again', async () => {
    const { client: c, kernels, env } = client();
    c.start();
    c.setVisible(true);
    const waiting = c.call('listContacts');
    await settle();
    kernels[0].reply({ t: 'ev', channel: 'api:unread', value: 3 });
    expect(env.title).toBe('(3) kestrix');

    kernels[0].reply({ t: 'ev', channel: 'api:restart' });
    await expect(waiting).rejects.toThrow(/^kestrix is locked\.$/);
    expect(env.title).toBe('kestrix');
    expect(kernels[0].terminated).toBe(true);
    await settle();
    expect(kernels[1].calls).toEqual([{ id: 3, method: 'visible', args: [true] }]);

    // The old kernel is gone: nothing it still says reaches anyone.
    const lockState = c.call('lockState');
    await settle();
    kernels[0].reply({ t: 'res', id: 4, ok: true, value: 'from the old kernel' });
    kernels[1].reply({ t: 'res', id: 4, ok: true, value: { locked: true } });
    await expect(lockState).resolves.toEqual({ locked: true });
  });

  it.each([
    [5, '(5) kestrix'],
    [0, 'kestrix'],
    [-1, 'kestrix'],
    [1.5, 'kestrix'],
    [2 ** 53, 'kestrix'],
    ['7', 'kestrix'],
  ])('an unread count of %j titles the window %j', (count, title) => {
    const { client: c, kernels, env } = client();
    c.start();
    env.title = 'unchanged';
    kernels[0].reply({ t: 'ev', channel: 'api:unread', value: count });
    expect(env.title).toBe(title);
  });

  it('burns down on panic and reloads after the burn-down, or at once with reduced motion', () => {
    const { client: c, kernels, env } = client();
    const seen: unknown[] = [];
    c.subscribe('api:panic', (v) => seen.push(v));
    c.start();
    kernels[0].reply({ t: 'ev', channel: 'api:panic' });
    expect(env.burning).toBe(true);
    expect(seen).toEqual([]);
    kernels[0].reply({ t: 'ev', channel: 'api:reload' });
    expect(env.reloads).toBe(0);
    expect(env.timers.map((t) => t.ms)).toEqual([850]);
    env.timers[0].fn();
    expect(env.reloads).toBe(1);

    env.reducedMotion = true;
    kernels[0].reply({ t: 'ev', channel: 'api:reload' });
    expect(env.reloads).toBe(2);
  });

  it('reloads at once when no burn-down is showing', () => {
    const { client: c, kernels, env } = client();
    c.start();
    kernels[0].reply({ t: 'ev', channel: 'api:reload' });
    expect(env.reloads).toBe(1);
    expect(env.timers).toEqual([]);
  });

  it('routes other channels to their subscribers only, until unsubscribed', () => {
    const { client: c, kernels, env } = client();
    const net: unknown[] = [];
    const outbox: unknown[] = [];
    const stop = c.subscribe('api:net', (v) => net.push(v));
    c.subscribe('api:outbox', (v) => outbox.push(v));
    c.start();
    kernels[0].reply({ t: 'ev', channel: 'api:net', value: { state: 'online' } });
    kernels[0].reply({ t: 'ev', channel: 'api:notify', value: { peer: '05ab', title: 'Ada', body: 'hi' } });
    kernels[0].reply({ t: 'ev', channel: 'api:notify', value: { peer: 5 } });
    // The default detail level, and every notification while locked, carry neither name nor text.
    kernels[0].reply({ t: 'ev', channel: 'api:notify', value: { peer: '05cd', title: null, body: null } });
    kernels[0].reply({ t: 'ev', channel: 'api:notify', value: { peer: '05cd', title: 7, body: null } });
    stop();
    kernels[0].reply({ t: 'ev', channel: 'api:net', value: { state: 'offline' } });
    expect(net).toEqual([{ state: 'online' }]);
    expect(outbox).toEqual([]);
    expect(env.notifications).toEqual([{ peer: '05ab', title: 'Ada', body: 'hi' }, { peer: '05cd', title: null, body: null }]);
  });

  it('sends visibility only when it changes, and wakes on request', async () => {
    const { client: c, kernels } = client();
    c.start();
    c.setVisible(false);
    c.setVisible(false);
    c.setVisible(true);
    c.wake();
    await settle();
    expect(kernels[0].calls.map((x) => [x.method, x.args])).toEqual([
      ['visible', [false]],
      ['visible', [true]],
      ['wake', []],
    ]);
  });
});
