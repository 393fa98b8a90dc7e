// Decides what happens to a new version of the app once its cache worker is installed and
// waiting: switched to at once where that cannot disturb anyone, else offered to the user once.
// Either way the page reloads itself a single time when the new worker takes over.
import type { Timers } from '../platform/timers';

export const SWITCH_WAIT_MS = 10_000;

export interface WaitingWorker {
  state: string;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: 'statechange', fn: () => void): void;
}

export interface WorkerRegistration {
  waiting: WaitingWorker | null;
  installing: WaitingWorker | null;
  addEventListener(type: 'updatefound', fn: () => void): void;
}

export interface WorkerContainer {
  controller: unknown;
  addEventListener(type: 'controllerchange', fn: () => void): void;
}

export interface UpdateHooks {
  mayApply(): Promise<boolean>;
  userMayApply(): Promise<boolean>;
  onReady(apply: () => Promise<boolean>): void;
}

export class UpdateController {
  private readonly controlledAtLoad: boolean;
  private requested = false;
  private timedOut = false;
  private reloading = false;
  private userRunning = false;
  private readonly checking = new Set<WaitingWorker>();
  private readonly offered = new Set<WaitingWorker>();
  private readonly changeWaiters = new Set<(changed: boolean) => void>();
  private registration: WorkerRegistration | null = null;

  constructor(
    container: WorkerContainer,
    private readonly hooks: UpdateHooks,
    private readonly timers: Timers,
    private readonly reload: () => void,
  ) {
    this.controlledAtLoad = container.controller !== null && container.controller !== undefined;
    container.addEventListener('controllerchange', () => this.controllerChanged());
  }

  watch(registration: WorkerRegistration): void {
    this.registration = registration;
    const track = (worker: WaitingWorker | null) => {
      if (!worker) return;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') void this.consider(worker);
      });
    };
    if (registration.waiting) void this.consider(registration.waiting);
    track(registration.installing);
    registration.addEventListener('updatefound', () => track(registration.installing));
  }

  async consider(worker: WaitingWorker): Promise<void> {
    // A first installation has nothing to replace.
    if (!this.controlledAtLoad || this.requested || this.checking.has(worker)) return;
    this.checking.add(worker);
    let automatic = false;
    try {
      automatic = await this.hooks.mayApply();
    } catch {
      automatic = false;
    }
    this.checking.delete(worker);
    if (this.requested) return;
    if (automatic) {
      // A newer version that arrived during the check is considered on its own.
      if (this.newest(worker) === worker) this.request(worker);
      return;
    }
    if (this.offered.has(worker)) return;
    this.offered.add(worker);
    this.hooks.onReady(() => this.userApply(worker));
  }

  private async userApply(worker: WaitingWorker): Promise<boolean> {
    if (this.requested) return true;
    if (this.userRunning) return false;
    this.userRunning = true;
    try {
      let allowed = false;
      try {
        allowed = await this.hooks.userMayApply();
      } catch {
        allowed = false;
      }
      if (!allowed) return false;
      // The check vouched for the version waiting now. An offer made for an older one that a
      // newer version replaced before its own offer came switches to the newer one: a switch
      // asked of the replaced worker would never come and would hold every later version back.
      const target = this.newest(worker);
      if (target.state === 'redundant') return false;
      const changed = this.nextChange();
      this.request(target);
      return await changed;
    } finally {
      this.userRunning = false;
    }
  }

  private newest(worker: WaitingWorker): WaitingWorker {
    return this.registration?.waiting ?? worker;
  }

  private request(worker: WaitingWorker): void {
    this.requested = true;
    worker.postMessage('skip-waiting');
  }

  private nextChange(): Promise<boolean> {
    return new Promise((done) => {
      let finished = false;
      const finish = (changed: boolean) => {
        if (finished) return;
        finished = true;
        this.changeWaiters.delete(finish);
        done(changed);
      };
      this.changeWaiters.add(finish);
      this.timers.set(() => {
        if (finished) return;
        this.timedOut = true;
        finish(false);
      }, SWITCH_WAIT_MS);
    });
  }

  private controllerChanged(): void {
    for (const finish of [...this.changeWaiters]) finish(true);
    if (!this.requested || this.timedOut || this.reloading) return;
    this.reloading = true;
    this.reload();
  }
}
