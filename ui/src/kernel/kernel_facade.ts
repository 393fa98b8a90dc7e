// The one object through which the rest of the interface reaches the kernel: a method per
// operation, the event subscriptions and the not-saved notice.
import type { KernelClient } from './kernel_client';
import { KERNEL_OPERATIONS, type KernelOperation } from './operations';
import { reportsUnsaved, UNSAVED_OPERATIONS, UnsavedNotice } from './unsaved_notice';

type Listener = (value: unknown) => void;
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
};

export function createFacade(client: KernelClient, notice: UnsavedNotice): KernelFacade {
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
  facade.dismissUnsaved = () => notice.dismiss();
  return facade as KernelFacade;
}
