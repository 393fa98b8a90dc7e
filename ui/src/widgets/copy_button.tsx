// A copy button that reads "Copied" for a moment. A sensitive copy (the recovery words) also
// clears the clipboard 60 s after the last copy, if the page still has focus then.
import { inDesktopShell } from '../desktop/desktop_setting';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { browserTimers } from '../platform/timers';
import { ClipboardCopy } from './clipboard_copy';

const COPIED_MS = 1400;

export function CopyButton({ t, label, text, sensitive = false, testId }: { t: Translate; label: string; text: () => string; sensitive?: boolean; testId?: string }) {
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<number | null>(null);
  const clipboard = useMemo(() => new ClipboardCopy(navigator.clipboard, browserTimers, () => document.hasFocus()), []);
  useEffect(() => () => {
    if (copiedTimer.current !== null) window.clearTimeout(copiedTimer.current);
  }, []);

  const copy = async () => {
    if (!(await clipboard.copy(text(), sensitive))) return;
    setCopied(true);
    if (copiedTimer.current !== null) window.clearTimeout(copiedTimer.current);
    copiedTimer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <span class="copy">
      <button onClick={copy} data-testid={testId}>{copied ? t('copy.copied') : label}</button>
      {sensitive && <small>{t(inDesktopShell() ? 'copy.text.clear-clipboard-desktop' : 'copy.text.clear-clipboard')}</small>}
    </span>
  );
}
