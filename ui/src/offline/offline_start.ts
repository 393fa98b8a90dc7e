// The offline cache for the app page: the cache worker registered once the page has loaded, and
// new versions switched to through the update controller, only when the signed manifest vouches
// for them. Without an update key built in nothing can be vouched for, so nothing is offered.
import type { KernelFacade } from '../kernel/kernel_facade';
import { browserTimers } from '../platform/timers';
import { askWorkerVersion, checkManifest } from './manifest_check';
import { UpdateController, type WaitingWorker } from './update_controller';
import { webUpdateNotice } from './update_notice';

declare const __KESTRIX_UPDATE_KEY__: string;
declare const __KESTRIX_RELEASE__: number;

export function updateKey(hex: string): Uint8Array {
  return /^[0-9a-f]{64}$/.test(hex) ? Uint8Array.from(hex.match(/../g) as string[], (b) => parseInt(b, 16)) : new Uint8Array(0);
}

function textFieldFocused(doc: Document): boolean {
  const el = doc.activeElement as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

let started = false;

export function startOfflineCache(kernel: KernelFacade, win: Window = window): void {
  if (started || !('serviceWorker' in win.navigator) || !win.isSecureContext) return;
  started = true;
  const container = win.navigator.serviceWorker;
  const key = updateKey(__KESTRIX_UPDATE_KEY__);
  let registration: ServiceWorkerRegistration | null = null;

  const manifestPasses = async () => {
    if (!registration) return false;
    // The release running is the page's own, or the later one of the worker that serves it.
    const controller = container.controller as WaitingWorker | null;
    const serving = controller ? await askWorkerVersion(controller, browserTimers) : null;
    const result = await checkManifest({
      waiting: registration.waiting as WaitingWorker | null,
      askVersion: (w) => askWorkerVersion(w, browserTimers),
      running: Math.max(__KESTRIX_RELEASE__, serving?.release ?? 0),
      key,
      origin: win.location.origin,
      scope: registration.scope,
      fetch: win.fetch.bind(win),
      caches: win.caches,
      subtle: win.crypto.subtle,
    });
    return result.ok;
  };
  const wordsConfirmed = async () => (await kernel.keycardPending()) === false;

  const controller = new UpdateController(
    container,
    {
      mayApply: async () =>
        !textFieldFocused(win.document) && (await wordsConfirmed()) && (await kernel.getAccount()) === null && (await manifestPasses()),
      userMayApply: async () => (await wordsConfirmed()) && (await manifestPasses()),
      onReady: (apply) => {
        if (key.length === 32) webUpdateNotice.offer(apply);
      },
    },
    browserTimers,
    () => win.location.reload(),
  );

  const register = () => {
    container.register('/sw.js', { scope: '/' }).then((reg) => {
      registration = reg;
      controller.watch(reg as unknown as Parameters<UpdateController['watch']>[0]);
    }, () => {});
  };
  if (win.document.readyState === 'complete') register();
  else win.addEventListener('load', register, { once: true });
}
