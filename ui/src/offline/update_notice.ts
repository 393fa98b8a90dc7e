// Holds the way to switch to a waiting new version once the update controller offers one; the
// "A new version is ready." bar listens. Pressing "Reload" again while a switch runs joins it.

export class UpdateNotice {
  private applyStep: (() => Promise<boolean>) | null = null;
  private running: Promise<boolean> | null = null;
  private runningStep: (() => Promise<boolean>) | null = null;
  private readonly listeners = new Set<() => void>();

  get ready(): boolean {
    return this.applyStep !== null;
  }

  offer(apply: () => Promise<boolean>): void {
    this.applyStep = apply;
    for (const fn of [...this.listeners]) fn();
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  // Whether the switch happened.
  apply(): Promise<boolean> {
    const step = this.applyStep;
    if (!step) return Promise.resolve(false);
    // A newer version offered while an earlier press's check runs: that check answers for the
    // version it was asked about, so this press waits for it and, if nothing switched, asks anew.
    if (this.running && this.runningStep !== step) return this.running.then((switched) => switched || this.apply());
    if (!this.running) {
      this.runningStep = step;
      this.running = step()
        .catch(() => false)
        .finally(() => {
          this.running = null;
          this.runningStep = null;
        });
    }
    return this.running;
  }
}

export const webUpdateNotice = new UpdateNotice();
