// The bars under the title bar, each a dot, a message and one button: no connection, a web update
// ready, a desktop update ready, a change that was not saved, and how a command ended.
import { useEffect, useState } from 'preact/hooks';
import { restartAddress } from '../desktop/desktop_update';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { unsavedTexts } from '../kernel/unsaved_notice';
import { webUpdateNotice } from '../offline/update_notice';

const TRYING_AFTER_MS = 600;
const APPLIED_BUSY_MS = 10_000;

function Bar({ testId, text, button, onPress, busy = false }: { testId: string; text: string; button: string; onPress(): void; busy?: boolean }) {
  return (
    <div class="notice-bar" role="status" data-testid={testId}>
      <span class="dot" aria-hidden="true" />
      <span>{text}</span>
      <button onClick={onPress} disabled={busy} aria-busy={busy}>{button}</button>
    </div>
  );
}

// The outcome of a command run from the command centre, which has closed by then.
export interface CommandOutcome {
  text: string;
  detail: string | null;
  failed: boolean;
}

export function NoticeBars({ kernel, t, offline, desktopUpdate, language, outcome, onDismissOutcome }: {
  kernel: KernelFacade; t: Translate; offline: boolean; desktopUpdate: string | null; language: string;
  outcome: CommandOutcome | null; onDismissOutcome(): void;
}) {
  const [trying, setTrying] = useState(false);
  const [unsaved, setUnsaved] = useState(false);
  const [updateReady, setUpdateReady] = useState(webUpdateNotice.ready);
  const [applying, setApplying] = useState(false);
  useEffect(() => kernel.onUnsaved(setUnsaved), [kernel]);
  useEffect(() => webUpdateNotice.subscribe(() => setUpdateReady(webUpdateNotice.ready)), []);

  const retry = async () => {
    if (trying) return;
    setTrying(true);
    await kernel.retry().catch(() => {});
    window.setTimeout(() => setTrying(false), TRYING_AFTER_MS);
  };
  // A switch that happened reloads the page; should the reload not come, the button frees itself.
  const applyUpdate = async () => {
    if (applying) return;
    setApplying(true);
    if (await webUpdateNotice.apply()) window.setTimeout(() => setApplying(false), APPLIED_BUSY_MS);
    else setApplying(false);
  };
  const unsavedText = unsavedTexts(language);

  return (
    <>
      {offline && (
        <Bar testId="offline-bar" text={t('status.offbar.text')} button={trying ? t('status.action.trying') : t('status.action.retry')}
          onPress={retry} busy={trying} />
      )}
      {updateReady && !offline && (
        <Bar testId="web-update-bar" text={t('status.notice.update-ready')} button={t('status.notice.reload')} onPress={applyUpdate} busy={applying} />
      )}
      {desktopUpdate !== null && (
        <Bar testId="desktop-update-bar" text={t('status.notice.desktop-update-ready')} button={t('status.notice.desktop-update-restart')}
          onPress={() => window.location.assign(restartAddress(window.location))} />
      )}
      {unsaved && <Bar testId="unsaved-bar" text={unsavedText.text} button={unsavedText.dismiss} onPress={() => kernel.dismissUnsaved()} />}
      {outcome && (
        <div class="notice-bar" role={outcome.failed ? 'alert' : 'status'} data-testid="command-outcome">
          <span class="dot" aria-hidden="true" />
          <span>{outcome.text}{outcome.detail && <> <span class="detail" lang="en">({outcome.detail})</span></>}</span>
          <button onClick={onDismissOutcome}>{t('sheet.close')}</button>
        </div>
      )}
    </>
  );
}
