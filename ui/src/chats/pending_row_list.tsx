// My waiting messages at the end of the thread: a failed one with its reason, "Try again" and
// "Discard"; one on its way with why it waits, and "Discard" while it has not started. A photo is
// one row, "Photo", with the parts it still has to send.
import { kernelErrorText } from '../i18n/kernel_errors';
import { CHAT_MESSAGES } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type PendingRow, waitingReason } from './pending_rows';

export function PendingRowList({ kernel, t, rows, netState, onionRouted }: {
  kernel: Pick<KernelFacade, 'retrySend' | 'discardSend'>; t: Translate; rows: readonly PendingRow[]; netState: string | null; onionRouted: boolean;
}) {
  const discard = (row: PendingRow) => <button class="link" onClick={() => void kernel.discardSend(row.id).catch(() => {})}>{t('msg.discard')}</button>;
  return (
    <>
      {rows.map((row) => (
        <li key={row.photo ? `photo-${row.photo.pid}` : row.id} class={`bubble out pending${row.photo ? ' photo' : ''}`} data-testid="pending-row">
          <span class="text">{row.photo ? t('msg.photo') : row.text}</span>
          {row.state === 'failed' ? (
            <span class="meta">
              {row.photo ? <span title={t('msg.photo-failed')}>{t('msg.photo-failed')}</span> : (
                <>{t('msg.failed')}{row.error && <FailureReason t={t} error={row.error} />}</>
              )}{' '}
              <button class="link" onClick={() => void kernel.retrySend(row.id).catch(() => {})}>{t('msg.retry')}</button>{' '}
              {discard(row)}
            </span>
          ) : (
            <span class="meta">
              {t('msg.sending')} · {t(waitingReason(row, netState, onionRouted))}
              {row.photo && ` · ${t('photo.partsLeft', { left: row.photo.left, of: row.photo.of })}`}
              {row.state === 'queued' && <> {discard(row)}</>}
            </span>
          )}
        </li>
      ))}
    </>
  );
}

// Why a message failed, in words: the kernel's reason translated, or the general text with the
// reason kept as an English detail.
function FailureReason({ t, error }: { t: Translate; error: string }) {
  const reason = kernelErrorText(t, error, { tables: [CHAT_MESSAGES] });
  return (
    <span class="reason" data-testid="pending-reason">
      {': '}{reason.text}
      {reason.detail && <> <span class="detail" lang="en">({reason.detail})</span></>}
    </span>
  );
}
