// A copy button that reads "Copied" for a moment. A sensitive copy (the recovery words) also
// clears the clipboard 60 s after the last copy, if the page still has focus then.
import { inDesktopShell } from '../desktop/desktop_setting';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';

const COPIED_MS = 1400;
const CLEAR_AFTER_MS = 60_000;

export function CopyButton({ t, label, text, sensitive = false, testId }: { t: Translate; label: string; text: () => string; sensitive?: boolean; testId?: string }) {
  const [copied, setCopied] = useState(false);
  const timers = useRef<number[]>([]);
  const clearTimer = useRef<number | null>(null);
  useEffect(() => () => timers.current.forEach((h) => window.clearTimeout(h)), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text());
    } catch {
      return;
    }
    setCopied(true);
    timers.current.push(window.setTimeout(() => setCopied(false), COPIED_MS));
    if (sensitive) {
      if (clearTimer.current !== null) window.clearTimeout(clearTimer.current);
      clearTimer.current = window.setTimeout(() => {
        if (document.hasFocus()) void navigator.clipboard.writeText('').catch(() => {});
      }, CLEAR_AFTER_MS);
      timers.current.push(clearTimer.current);
    }
  };

  return (
    <span class="copy">
      <button onClick={copy} data-testid={testId}>{copied ? t('copy.copied') : label}</button>
      {sensitive && <small>{t(inDesktopShell() ? 'copy.text.clear-clipboard-desktop' : 'copy.text.clear-clipboard')}</small>}
    </span>
  );
}
