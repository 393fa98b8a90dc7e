// Start-up: the window waits for the single-instance lock, then starts the kernel in its worker;
// `running` draws what the window shows once it has.
import { type ComponentChild, render } from 'preact';
import { App, type Stage, type StageSource } from '../app';
import { chooseLanguage, LOCALE_STORAGE_KEY } from '../i18n/language_choice';
import { translator } from '../i18n/texts';
import { browserEnvironment } from '../kernel/browser_environment';
import { KernelClient } from '../kernel/kernel_client';
import { createFacade } from '../kernel/kernel_facade';
import { browserPasskeys } from '../lock/passkey';
import { notificationSounds } from '../platform/notification_sounds';
import { followDisplay } from '../settings/display_choices';
import { UnsavedNotice } from '../kernel/unsaved_notice';
import { wireVisibility } from '../kernel/visibility';
import { openWorkerPort } from '../kernel/worker_port';
import { browserTimers } from '../platform/timers';
import { type LockRequests, startWhenSingle } from './single_instance';
import { takeOwnerKeys } from '../owner/owner_feature';
import { applyTheme } from '../theme/theme';
import '../fonts';
import { addEmojiFont } from '../emoji_font';
import '../styles.css';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';

export function startWindow(running: (kernel: KernelFacade, t: Translate) => ComponentChild): void {
  takeOwnerKeys(window);
  addEmojiFont(document.fonts);
  // Browser storage may be refused outright; the window then runs on defaults.
  const storage = (() => {
    try {
      return window.localStorage;
    } catch {
      const memory = new Map<string, string>();
      return { getItem: (k: string) => memory.get(k) ?? null, setItem: (k: string, v: string) => void memory.set(k, v) };
    }
  })();
  const storedLocale = storage.getItem(LOCALE_STORAGE_KEY);
  const language = chooseLanguage(storedLocale, navigator.languages ?? [navigator.language]);
  document.documentElement.lang = language.code;
  document.documentElement.dir = language.dir;
  applyTheme({ storage, root: document.documentElement });
  followDisplay(window);
  const t = translator(language);

  let stage: Stage = 'starting';
  const listeners = new Set<(stage: Stage) => void>();
  const setStage = (next: Stage) => {
    stage = next;
    for (const listener of [...listeners]) listener(next);
  };
  const stages: StageSource = {
    current: () => stage,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };

  const burnDown = { show: () => setStage('burning'), showing: () => stage === 'burning' };
  const sound = notificationSounds(() => client.call('getUiPrefs', []));
  const client: KernelClient = new KernelClient(
    openWorkerPort,
    browserEnvironment(window, burnDown, (peer) => client.raise('api:open-chat', peer), t, (n) => sound(n.peer)),
  );
  const notice = new UnsavedNotice(browserTimers);
  const kernel = createFacade(client, notice, browserPasskeys(window));
  // Only in the benchmark's build (vite --mode bench): the page's script may call the kernel and
  // hear its events directly, to seed a large history and time what follows. Removed from every
  // other build as dead code.
  if (import.meta.env.MODE === 'bench') {
    (window as unknown as { kestrixBench: unknown }).kestrixBench = {
      call: (name: string, args: unknown[]) => client.call(name, args),
      subscribe: (channel: string, listener: (value: unknown) => void) => client.subscribe(channel, listener),
    };
  }

  render(<App stages={stages} running={() => running(kernel, t)} t={t} language={language.code} />, document.getElementById('app') as HTMLElement);

  void startWhenSingle(navigator.locks as unknown as LockRequests | undefined, {
    showWaiting: () => setStage('waiting'),
    start: () => {
      client.start();
      setStage('running');
      wireVisibility(client, window, document);
      // Best effort: storage the browser may evict is still used when this is refused.
      navigator.storage?.persist?.().catch(() => {});
    },
  });
}
