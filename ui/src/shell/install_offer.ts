// The browser's offer to install the app. Chromium says the app may be installed with
// `beforeinstallprompt`; the event is kept, and the browser's own install bar held back, so the
// title bar can make the offer instead. One event allows one prompt. Once the app is installed,
// or when this window is the installed app, nothing is offered.
import { inDesktopShell } from '../desktop/desktop_setting';

export interface InstallPromptEvent extends Event {
  prompt(): Promise<unknown>;
  readonly userChoice?: Promise<unknown>;
}

export interface OfferWindow {
  addEventListener(type: 'beforeinstallprompt' | 'appinstalled', listener: (e: Event) => void): void;
  matchMedia(query: string): { readonly matches: boolean; addEventListener(type: 'change', listener: () => void): void };
}

// 'ready': the browser's prompt can be shown. 'dismissed': it was shown and turned down;
// 'no-prompt': it could not be shown. Then only the help to install by hand is left.
export type OfferView = 'none' | 'ready' | 'dismissed' | 'no-prompt';
export type PromptOutcome = 'accepted' | 'dismissed' | 'unavailable';

const STANDALONE = '(display-mode: standalone)';

const isPromptEvent = (e: Event): e is InstallPromptEvent => typeof (e as Partial<InstallPromptEvent>).prompt === 'function';

function outcomeOf(answer: unknown): 'accepted' | 'dismissed' | null {
  const outcome = (answer as { outcome?: unknown } | null | undefined)?.outcome;
  return outcome === 'accepted' || outcome === 'dismissed' ? outcome : null;
}

export class InstallOffer {
  private kept: InstallPromptEvent | null = null;
  private spent: 'dismissed' | 'no-prompt' | null = null;
  private installed = false;
  private readonly standalone: { readonly matches: boolean };
  private readonly listeners = new Set<() => void>();

  constructor(win: OfferWindow) {
    const query = win.matchMedia(STANDALONE);
    this.standalone = query;
    query.addEventListener('change', () => this.changed());
    win.addEventListener('beforeinstallprompt', (e) => {
      if (!isPromptEvent(e)) return;
      e.preventDefault();
      this.kept = e;
      this.spent = null;
      this.changed();
    });
    win.addEventListener('appinstalled', () => {
      this.installed = true;
      this.kept = null;
      this.changed();
    });
  }

  view(): OfferView {
    if (this.installed || this.standalone.matches) return 'none';
    if (this.kept) return 'ready';
    return this.spent ?? 'none';
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Shows the browser's prompt once. Accepted, the offer ends at once rather than waiting for
  // `appinstalled`, which some browsers send only after the new window has opened.
  async prompt(): Promise<PromptOutcome> {
    const event = this.kept;
    if (!event || this.view() === 'none') return 'unavailable';
    this.kept = null;
    let outcome: PromptOutcome;
    try {
      outcome = outcomeOf(await event.prompt()) ?? outcomeOf(await event.userChoice) ?? 'unavailable';
    } catch {
      outcome = 'unavailable';
    }
    if (outcome === 'accepted') this.installed = true;
    else this.spent = outcome === 'dismissed' ? 'dismissed' : 'no-prompt';
    this.changed();
    return outcome;
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

let started: InstallOffer | null = null;

// Called as the page starts, before the browser can send its event. The desktop shell is already
// an installed app and never offers.
export function startInstallOffer(win: OfferWindow = window): void {
  if (!started && !inDesktopShell()) started = new InstallOffer(win);
}

export const installOffer = (): InstallOffer | null => started;
