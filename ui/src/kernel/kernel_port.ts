// The connection to one kernel instance. The client replaces the port when the kernel must be
// replaced; a port never outlives the kernel it was opened for.
import type { KernelCall, KernelMessage } from './protocol';

export interface KernelPort {
  send(call: KernelCall): void;
  terminate(): void;
}

export interface KernelPortHandlers {
  message(message: KernelMessage): void;
  // The kernel could not run; the text is the failure's own, or null when it gave none.
  failure(text: string | null): void;
}

export type KernelPortFactory = (handlers: KernelPortHandlers) => KernelPort;
