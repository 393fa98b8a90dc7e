// The outbox's notices in the chat list: older messages held back, and delivery paused because
// the outbox could not be read. Both are read again with every reload of the contacts; a call that
// fails counts as false, so the list never waits on them.
import type { KernelFacade } from '../kernel/kernel_facade';

export interface OutboxFlags {
  held: boolean;
  paused: boolean;
}

type FlagKernel = Pick<KernelFacade, 'outboxHeld' | 'outboxPaused'>;
type RetryKernel = Pick<KernelFacade, 'retryOutboxMigration'>;

const isTrue = (call: () => Promise<unknown>) => call().then((v) => v === true, () => false);

export async function readOutboxFlags(kernel: FlagKernel): Promise<OutboxFlags> {
  const [held, paused] = await Promise.all([isTrue(() => kernel.outboxHeld()), isTrue(() => kernel.outboxPaused())]);
  return { held, paused };
}

// "Try again" for the paused outbox: one call at a time (a press while one runs joins it); the
// answer is whether delivery is still paused, and a failure counts as still paused.
export function outboxRetry(kernel: RetryKernel): () => Promise<boolean> {
  let running: Promise<boolean> | null = null;
  return () => {
    running ??= kernel.retryOutboxMigration().then(
      (v) => !(typeof v === 'object' && v !== null && (v as { paused?: unknown }).paused === false),
      () => true,
    ).finally(() => {
      running = null;
    });
    return running;
  };
}
