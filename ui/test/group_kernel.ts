// A kernel with only the group calls, answered by hand: every call waits until the test answers
// (or fails) it, the oldest of that name unless told otherwise, so the order of answers is the
// test's to choose.
import type { GroupKernel } from '../src/groups/group_client';
import { settle } from './fake_kernel';

const GROUP_CALLS = ['groupsList', 'groupThread', 'groupCreate', 'groupUpdate', 'groupLeave', 'groupSend', 'groupTimer', 'groupAck'] as const;
type GroupCallName = (typeof GROUP_CALLS)[number];

interface Call {
  name: GroupCallName;
  args: unknown[];
  answered: boolean;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

export function groupKernel() {
  const calls: Call[] = [];
  const kernel: GroupKernel = {};
  for (const name of GROUP_CALLS) {
    kernel[name] = (...args: unknown[]) => new Promise((resolve, reject) => calls.push({ name, args, answered: false, resolve, reject }));
  }
  const take = (name: GroupCallName, newest: boolean) => {
    const open = calls.filter((c) => c.name === name && !c.answered);
    const call = newest ? open.at(-1) : open[0];
    if (!call) throw new Error(`no ${name} call is waiting`);
    call.answered = true;
    return call;
  };
  return {
    kernel,
    // The arguments of every call of that name so far.
    sent: (name: GroupCallName) => calls.filter((c) => c.name === name).map((c) => c.args),
    waiting: (name: GroupCallName) => calls.filter((c) => c.name === name && !c.answered).length,
    answer: async (name: GroupCallName, value: unknown, which: 'oldest' | 'newest' = 'oldest') => {
      take(name, which === 'newest').resolve(value);
      await settle();
    },
    fail: async (name: GroupCallName) => {
      take(name, false).reject(new Error('Unknown call.'));
      await settle();
    },
  };
}
