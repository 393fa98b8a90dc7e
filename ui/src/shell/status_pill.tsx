// The network status in the title bar: a pill with a dot and the label, toggling a pop-up with
// the explanation, the route, the last contact (its age ticking every second), the technical
// message and "Try now" while offline or retrying.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { formatLastContact, type NetView, type Place, statusView, technicalMessage, type TransportView } from './status_model';

const PULSE_MS = 900;

// `net` changes only when the pill would look different; `latestNet` has the newest last contact.
export function StatusPill({ kernel, t, transport, net, latestNet, place, open, onToggle }: {
  kernel: KernelFacade; t: Translate; transport: TransportView | null; net: NetView | null; latestNet(): NetView | null; place: Place;
  open: boolean; onToggle(): void;
}) {
  const [pulse, setPulse] = useState(false);
  const [now, setNow] = useState(Date.now());
  const [trying, setTrying] = useState(false);
  const view = statusView(t, transport, net, place);

  useEffect(() => kernel.onCover(() => {
    setPulse(true);
    window.setTimeout(() => setPulse(false), PULSE_MS);
  }), [kernel]);

  useEffect(() => {
    if (!open) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [open]);

  const retry = async () => {
    if (trying) return;
    setTrying(true);
    await kernel.retry().catch(() => {});
    setTrying(false);
  };

  const shaky = net?.state === 'offline' || net?.state === 'retrying';
  const hopState = net?.state === 'online' ? 'status.route.active' : net?.state === 'connecting' || net?.state === 'retrying' ? 'status.route.connecting' : 'status.route.off';
  return (
    <div class="status">
      <button class={`pill ${view.tone}${pulse ? ' pulse' : ''}`} aria-expanded={open} aria-controls="status-popup" onClick={onToggle} data-testid="status-pill">
        <span class="dot" aria-hidden="true" />
        {t(view.labelKey)}
      </button>
      {open && (
        <div id="status-popup" class="popup" role="dialog" aria-label={t(view.titleKey, view.values)} data-testid="status-popup">
          <h2>{t(view.titleKey, view.values)}</h2>
          <p>{t(view.bodyKey, view.values)}</p>
          {transport?.onionRouted ? (
            <ol class="route" aria-label={t('status.route.label')}>
              <li>{t(place === 'browser' ? 'status.route.you-browser' : 'status.route.you-desktop')}</li>
              {Array.from({ length: view.values.hops }, (_, i) => (
                <li key={i}>
                  {t('status.route.hop', { n: i + 1 })} · {t(hopState)}
                </li>
              ))}
              <li>
                {t('status.route.swarm')} · {t('status.route.swarm-detail')}
              </li>
            </ol>
          ) : (
            <dl>
              <dt>{t('status.fact.path')}</dt>
              <dd>{t(view.values.hops === 1 ? 'status.fact.path-text-one' : 'status.fact.path-text', view.values)}</dd>
            </dl>
          )}
          <dl>
            <dt>{t('status.fact.last')}</dt>
            <dd data-testid="last-contact">{formatLastContact(t, latestNet()?.lastOk ?? net?.lastOk, now)}</dd>
          </dl>
          {shaky && net?.error && (
            <dl>
              <dt>{t('status.action.tech')}</dt>
              <dd>{technicalMessage(t, net.error)}</dd>
            </dl>
          )}
          {shaky && (
            <button onClick={retry} disabled={trying}>{trying ? t('status.action.trying') : t('status.action.retry')}</button>
          )}
        </div>
      )}
    </div>
  );
}
