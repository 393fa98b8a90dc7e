// The one object through which the rest of the interface reaches the kernel: a method per
// operation, the event subscriptions and the not-saved notice.
import { enrollPasskey, type PasskeyEnvironment, unlockWithPasskey } from '../lock/passkey';
import type { KernelClient } from './kernel_client';
import { KERNEL_OPERATIONS, type KernelOperation } from './operations';
import { reportsUnsaved, UNSAVED_OPERATIONS, UnsavedNotice } from './unsaved_notice';

type Listener = (value: unknown) => void;

export const FLUSH_LIMIT_MS = 2000;
type Unsubscribe = () => void;

export type KernelFacade = { [K in KernelOperation]: (...args: unknown[]) => Promise<unknown> } & {
  onNet(listener: Listener): Unsubscribe;
  onOutbox(listener: Listener): Unsubscribe;
  onLock(listener: Listener): Unsubscribe;
  onMessage(listener: Listener): Unsubscribe;
  onChanged(listener: Listener): Unsubscribe;
  onCover(listener: Listener): Unsubscribe;
  onOpenChat(listener: Listener): Unsubscribe;
  onUnsaved(listener: (shown: boolean) => void): Unsubscribe;
  dismissUnsaved(): void;
  // Work to finish before the kernel locks (an edit not yet saved): `lockNow` waits for it.
  beforeLock(flush: () => Promise<unknown> | void): Unsubscribe;
  // The passkey operations run the browser's ceremony first (see lock/passkey.ts).
  hwEnroll(code: string): Promise<unknown>;
  hwUnlock(): Promise<unknown>;
  passkeysSupported: boolean;
};

export function createFacade(client: KernelClient, notice: UnsavedNotice, passkeys?: PasskeyEnvironment): KernelFacade {
  const facade: Record<string, unknown> = {};
  for (const name of KERNEL_OPERATIONS) {
    facade[name] = async (...args: unknown[]) => {
      const result = await client.call(name, args);
      if (UNSAVED_OPERATIONS.has(name) && reportsUnsaved(result)) notice.report();
      return result;
    };
  }
  const channels: Record<string, string> = {
    onNet: 'api:net',
    onOutbox: 'api:outbox',
    onLock: 'api:lock',
    onMessage: 'api:message',
    onChanged: 'api:changed',
    onCover: 'api:cover',
    onOpenChat: 'api:open-chat',
  };
  for (const [method, channel] of Object.entries(channels)) {
    facade[method] = (listener: Listener) => client.subscribe(channel, listener);
  }
  facade.onUnsaved = (listener: (shown: boolean) => void) => notice.subscribe(listener);
  // A locked kernel refuses every save, so the last moments of a draft or a name being typed
  // would be lost: they are saved first, for at most FLUSH_LIMIT_MS, then the lock goes ahead.
  const flushes = new Set<() => Promise<unknown> | void>();
  facade.beforeLock = (flush: () => Promise<unknown> | void) => {
    flushes.add(flush);
    return () => {
      flushes.delete(flush);
    };
  };
  const lockNow = facade.lockNow as (...args: unknown[]) => Promise<unknown>;
  facade.lockNow = async (...args: unknown[]) => {
    const saved = Promise.allSettled([...flushes].map((flush) => Promise.resolve().then(flush)));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, FLUSH_LIMIT_MS);
    });
    await Promise.race([saved, limit]);
    clearTimeout(timer);
    return lockNow(...args);
  };
  facade.dismissUnsaved = () => notice.dismiss();
  const unsupported = { credentials: null as unknown as CredentialsContainer, hostname: '', random: (b: Uint8Array<ArrayBuffer>) => b, supported: false };
  const env = passkeys ?? unsupported;
  facade.passkeysSupported = env.supported;
  facade.hwEnroll = (code: string) =>
    enrollPasskey(env, (c, credId, salt, output) => client.call('hwEnroll', [c, credId, salt, output]), code);
  facade.hwUnlock = () => unlockWithPasskey(env, () => client.call('hwState'), (output) => client.call('unlockHw', [output]));
  return facade as KernelFacade;
}
