// "Share your kestrix ID": the ID as a QR code and as text, to be copied.
import type { Translate } from '../i18n/texts';
import { CopyButton } from '../widgets/copy_button';
import { QrCode } from '../widgets/qr_code';
import { Sheet } from '../widgets/sheet';

export function ShareSheet({ t, accountId, onClose }: { t: Translate; accountId: string; onClose(): void }) {
  return (
    <Sheet title={t('sheet.share-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="share-sheet">
      <p>{t('share.intro')}</p>
      <div class="qr">
        <QrCode text={accountId} label={t('share.qr-label')} testId="share-qr" />
      </div>
      <p class="label">{t('share.id-label')}</p>
      <p class="mono" data-testid="share-id">{accountId}</p>
      <p class="note">{t('share.notice')}</p>
      <div class="actions">
        <CopyButton t={t} label={t('settings.body.copy-id')} text={() => accountId} />
        <button class="primary" onClick={onClose}>{t('settings.action.done')}</button>
      </div>
    </Sheet>
  );
}
