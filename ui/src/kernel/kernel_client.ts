// The interface's side of the kernel: starts it once the window may (single-instance lock), numbers
// calls and pairs results with them, routes events, replaces the kernel when it asks for a restart,
// and keeps it told whether the window is visible.
import type { KernelPort, KernelPortFactory } from './kernel_port';
import type { KernelEvent, KernelMessage } from './protocol';

export const COULD_NOT_START = 'kestrix could not start.';
export const LOCKED = 'kestrix is locked.';
export const APP_TITLE = 'kestrix';
// The burn-down display plays this long before the reload that follows a panic.
export const BURN_DOWN_MS = 850;

// The kernel leaves out the name (null) and the text (null) by the user's detail setting, and
// always while locked; the window then fills in its own neutral words.
export interface Notification {
  peer: string;
  title: string | null;
  body: string | null;
  kind?: string;
}

export interface ClientEnvironment {
  setTitle(title: string): void;
  reload(): void;
  showBurnDown(): void;
  burnDownShowing(): boolean;
  prefersReducedMotion(): boolean;
  notify(notification: Notification): void;
  later(fn: () => void, ms: number): void;
}

interface Waiter {
  resolve(value: unknown): void;
  reject(error: Error): void;
}

export class KernelClient {
  private nextId = 1;
  private waiting = new Map<number, Waiter>();
  private port: KernelPort | null = null;
  private heardFrom = false;
  private failedWith: string | null = null;
  private visibleNow: boolean | null = null;
  private readonly subscribers = new Map<string, Set<(value: unknown) => void>>();
  private releaseStarted!: () => void;
  private readonly started = new Promise<void>((resolve) => (this.releaseStarted = resolve));

  constructor(
    private readonly openPort: KernelPortFactory,
    private readonly env: ClientEnvironment,
  ) {}

  // Creates the kernel and lets every call that waited for it through. Called once, under the lock.
  start(): void {
    if (this.port) return;
    this.port = this.open();
    this.releaseStarted();
  }

  async call(method: string, args: unknown[] = []): Promise<unknown> {
    await this.started;
    if (this.failedWith !== null) throw new Error(this.failedWith);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      (this.port as KernelPort).send({ id, method, args });
    });
  }

  subscribe(channel: string, listener: (value: unknown) => void): () => void {
    let set = this.subscribers.get(channel);
    if (!set) this.subscribers.set(channel, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  // Raises an event inside the interface, as if the kernel had sent it (for "api:open-chat").
  raise(channel: string, value?: unknown): void {
    this.route({ t: 'ev', channel, value });
  }

  setVisible(visible: boolean): void {
    if (visible === this.visibleNow) return;
    this.visibleNow = visible;
    this.call('visible', [visible]).catch(() => {});
  }

  wake(): void {
    this.call('wake').catch(() => {});
  }

  private open(): KernelPort {
    this.heardFrom = false;
    const port = this.openPort({
      message: (message) => {
        if (this.port !== port) return;
        this.heardFrom = true;
        this.receive(message);
      },
      failure: (text) => {
        if (this.port !== port || this.heardFrom) return;
        this.failedWith = text || COULD_NOT_START;
        this.failAll(this.failedWith);
      },
    });
    return port;
  }

  private receive(message: KernelMessage): void {
    if (message.t === 'res') {
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if (message.ok) waiter.resolve(message.value);
      else waiter.reject(new Error(message.error));
      return;
    }
    this.route(message);
  }

  private route(event: KernelEvent): void {
    switch (event.channel) {
      case 'api:panic':
        this.env.showBurnDown();
        return;
      case 'api:reload':
        if (this.env.burnDownShowing() && !this.env.prefersReducedMotion()) {
          this.env.later(() => this.env.reload(), BURN_DOWN_MS);
        } else {
          this.env.reload();
        }
        return;
      case 'api:restart':
        this.restart();
        return;
      case 'api:notify':
        if (isNotification(event.value)) this.env.notify(event.value);
        return;
      case 'api:unread': {
        const count = event.value;
        const positive = typeof count === 'number' && Number.isSafeInteger(count) && count > 0;
        this.env.setTitle(positive ? `(${count}) ${APP_TITLE}` : APP_TITLE);
        return;
      }
      default:
        for (const listener of [...(this.subscribers.get(event.channel) ?? [])]) listener(event.value);
    }
  }

  private restart(): void {
    this.env.setTitle(APP_TITLE);
    this.port?.terminate();
    this.failAll(LOCKED);
    this.failedWith = null;
    this.port = this.open();
    if (this.visibleNow !== null) this.call('visible', [this.visibleNow]).catch(() => {});
  }

  private failAll(text: string): void {
    const waiting = this.waiting;
    this.waiting = new Map();
    for (const waiter of waiting.values()) waiter.reject(new Error(text));
  }
}

function isNotification(value: unknown): value is Notification {
  if (typeof value !== 'object' || value === null) return false;
  const n = value as Record<string, unknown>;
  const textOrNull = (v: unknown) => v === null || typeof v === 'string';
  return typeof n.peer === 'string' && textOrNull(n.title) && textOrNull(n.body) &&
    (n.kind === undefined || typeof n.kind === 'string');
}
