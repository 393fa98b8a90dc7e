// One window drives the profile's kernel at a time. The window that gets the lock "nodra-core"
// starts at once and holds it for its whole life; another window shows the waiting screen and
// starts by itself when the lock comes free (requests are granted in order).

export const INSTANCE_LOCK = 'nodra-core';

// The part of the Web Locks API used here.
export interface LockRequests {
  request(name: string, options: { ifAvailable?: boolean }, callback: (lock: unknown) => unknown): Promise<unknown>;
  request(name: string, callback: (lock: unknown) => unknown): Promise<unknown>;
}

export interface StartupSteps {
  showWaiting(): void;
  start(): void;
}

const forever = new Promise<never>(() => {});

// Resolves once this window has started; without a lock service it starts unprotected.
export async function startWhenSingle(locks: LockRequests | undefined, steps: StartupSteps): Promise<void> {
  if (!locks) {
    steps.start();
    return;
  }
  const granted = await new Promise<boolean>((resolve) => {
    void locks.request(INSTANCE_LOCK, { ifAvailable: true }, (lock) => {
      if (!lock) {
        resolve(false);
        return null;
      }
      steps.start();
      resolve(true);
      return forever;
    });
  });
  if (granted) return;
  steps.showWaiting();
  await new Promise<void>((resolve) => {
    void locks.request(INSTANCE_LOCK, () => {
      steps.start();
      resolve();
      return forever;
    });
  });
}
