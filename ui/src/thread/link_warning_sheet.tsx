// Before a link that is not plainly safe is opened: where it leads, what about it needs a second
// look, and the choices to open it anyway, copy it, cancel, or trust its domain for this chat
// (offered only where trusting changes something: a domain's low-risk links then open at once).
import { useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { Sheet } from '../widgets/sheet';
import type { Finding, LinkCheck } from './link_risk';
import { threadText, type ThreadTextKey } from './thread_texts';

const FINDING_TEXT: Record<Finding, ThreadTextKey> = {
  punycode: 'link-punycode', 'mixed-script': 'link-mixed-script', ip: 'link-ip', userinfo: 'link-userinfo',
  port: 'link-port', 'long-host': 'link-long-host', 'plain-http': 'link-plain-http',
};

export function LinkWarningSheet({ t, language, check, onOpen, onTrust, onClose }: {
  t: Translate; language: string; check: LinkCheck; onOpen(): void; onTrust(): void; onClose(): void;
}) {
  const [copyFailed, setCopyFailed] = useState(false);
  const copy = () => navigator.clipboard.writeText(check.href).then(() => setCopyFailed(false), () => setCopyFailed(true));
  const lead = check.risk === 'high' ? 'link-high' : check.risk === 'medium' ? 'link-medium' : 'link-low';
  return (
    <Sheet title={threadText(language, 'link-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="link-warning">
      <p class={`link-risk ${check.risk}`} data-testid="link-risk">{threadText(language, lead)}</p>
      <p>{threadText(language, 'link-lead', { host: check.shownHost })}</p>
      <p class="mono" data-testid="link-href">{check.href}</p>
      {check.findings.length > 0 && (
        <ul data-testid="link-findings">
          {check.findings.map((f) => <li key={f}>{threadText(language, FINDING_TEXT[f], { shown: check.shownHost, port: check.port })}</li>)}
        </ul>
      )}
      <p class="message" role="alert">{copyFailed ? threadText(language, 'link-copy-failed') : ''}</p>
      <div class="actions">
        <button onClick={onOpen} data-testid="link-open">{threadText(language, 'link-open')}</button>
        <button onClick={() => void copy()} data-testid="link-copy">{threadText(language, 'link-copy')}</button>
        {check.risk === 'low' && <button onClick={onTrust} data-testid="link-trust">{threadText(language, 'link-trust')}</button>}
        <button class="primary" onClick={onClose} data-testid="link-cancel">{threadText(language, 'link-cancel')}</button>
      </div>
    </Sheet>
  );
}
