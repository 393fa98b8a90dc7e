// The outbox notices at the top of the chat list (see outbox_notices.ts).
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type OutboxFlags, outboxRetry, readOutboxFlags } from './outbox_notices';

export function OutboxNoticeList({ kernel, t, contacts }: { kernel: KernelFacade; t: Translate; contacts: unknown }) {
  const [flags, setFlags] = useState<OutboxFlags>({ held: false, paused: false });
  const [trying, setTrying] = useState(false);
  const retry = useMemo(() => outboxRetry(kernel), [kernel]);

  // `contacts` changes with every reload of the list: the flags follow it.
  useEffect(() => {
    let live = true;
    void readOutboxFlags(kernel).then((read) => live && setFlags(read));
    return () => {
      live = false;
    };
  }, [kernel, contacts]);

  const tryAgain = async () => {
    setTrying(true);
    const paused = await retry();
    setTrying(false);
    setFlags((now) => ({ ...now, paused }));
  };

  if (!flags.held && !flags.paused) return null;
  return (
    <div class="list-notices">
      {flags.held && <p class="list-notice" role="status" data-testid="outbox-held">{t('status.notice.outbox-held')}</p>}
      {flags.paused && (
        <p class="list-notice" role="status" data-testid="outbox-paused">
          <span>{t('status.notice.paused-read')}</span>
          <button onClick={tryAgain} disabled={trying} aria-busy={trying}>{t('status.notice.retry')}</button>
        </p>
      )}
    </div>
  );
}
