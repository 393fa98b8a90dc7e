// The moment a start is over: the first screen that needs the kernel's answer (which profile this
// is, whether an account exists) is on the page. A fresh profile, or one started before without
// an account being made, shows the welcome heading.
import { english } from '../../ui/e2e/onboarding_flow.mjs';

export const WELCOME_HEADING = 'h1#welcome-title';
export const WELCOME_TEXT = english.welcome;
// How long a window is left to settle after the heading shows before its memory is read: the
// kernel's first writes, the fonts and the idle collection have happened by then.
export const SETTLE_MS = 2000;
export const WELCOME_TIMEOUT_MS = 30000;

// Runs in the page. Resolves with the page's clock the moment the heading is in the document
// (a mutation observer fires before the next frame is drawn, so no polling interval is added);
// `alreadyShown` says it was there when the watch began, so the time is only an upper bound.
export function welcomeShownAt(selector, text) {
  const shown = () => [...document.querySelectorAll(selector)].some((h) => h.textContent.includes(text));
  if (shown()) return Promise.resolve({ at: Date.now(), alreadyShown: true });
  return new Promise((done) => {
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      done({ at: Date.now(), alreadyShown: false });
    });
    observer.observe(document, { childList: true, subtree: true, characterData: true });
  });
}
