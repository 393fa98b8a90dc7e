// A kernel port the tests drive by hand: it records the calls it was sent and lets the test answer
// them, in any order, or fail the way a worker that cannot start does.
import type { ClientEnvironment } from '../src/kernel/kernel_client';
import type { KernelPortFactory, KernelPortHandlers } from '../src/kernel/kernel_port';
import type { KernelCall, KernelMessage } from '../src/kernel/protocol';

export interface FakeKernel {
  calls: KernelCall[];
  terminated: boolean;
  reply(message: KernelMessage): void;
  fail(text: string | null): void;
}

export function fakeKernels(): { open: KernelPortFactory; kernels: FakeKernel[] } {
  const kernels: FakeKernel[] = [];
  const open: KernelPortFactory = (handlers: KernelPortHandlers) => {
    const kernel: FakeKernel = {
      calls: [],
      terminated: false,
      reply: (message) => handlers.message(message),
      fail: (text) => handlers.failure(text),
    };
    kernels.push(kernel);
    return {
      send: (call) => kernel.calls.push(structuredClone(call)),
      terminate: () => {
        kernel.terminated = true;
      },
    };
  };
  return { open, kernels };
}

export interface RecordingEnvironment extends ClientEnvironment {
  title: string;
  reloads: number;
  burning: boolean;
  reducedMotion: boolean;
  notifications: unknown[];
  timers: { fn: () => void; ms: number }[];
}

export function recordingEnvironment(): RecordingEnvironment {
  const env: RecordingEnvironment = {
    title: 'kestrix',
    reloads: 0,
    burning: false,
    reducedMotion: false,
    notifications: [],
    timers: [],
    setTitle: (t) => {
      env.title = t;
    },
    reload: () => {
      env.reloads += 1;
    },
    showBurnDown: () => {
      env.burning = true;
    },
    burnDownShowing: () => env.burning,
    prefersReducedMotion: () => env.reducedMotion,
    notify: (n) => {
      env.notifications.push(n);
    },
    later: (fn, ms) => {
      env.timers.push({ fn, ms });
    },
  };
  return env;
}

// Lets queued promise continuations run.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
