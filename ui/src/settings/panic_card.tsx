// The panic card at the top of the settings: whether panic mode is on, and the one step that
// leads on — setting up the app lock, turning panic mode on, or managing it — each scrolling to
// its section and opening the form there.
import type { Translate } from '../i18n/texts';

export function PanicCard({ t, lockEnabled, panicOn, onSetUpLock, onPanic }: {
  t: Translate; lockEnabled: boolean; panicOn: boolean; onSetUpLock(): void; onPanic(): void;
}) {
  const [body, action, go] = !lockEnabled
    ? [t('panic.card.needs-lock'), t('panic.card.action.lock'), onSetUpLock]
    : panicOn ? [t('panic.card.on'), t('panic.card.action.manage'), onPanic] : [t('panic.card.body'), t('panic.card.action.turn-on'), onPanic];
  return (
    <section class="panic-card" aria-labelledby="panic-card-title" data-testid="panic-card">
      <h3 id="panic-card-title">
        {t('panic.card.title')} <span class="tag" data-testid="panic-card-state">{t(panicOn ? 'panic.card.status.on' : 'panic.card.status.off')}</span>
      </h3>
      <p>{body}</p>
      <button onClick={go} data-testid="panic-card-action">{action}</button>
    </section>
  );
}
