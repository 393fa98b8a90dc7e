// The owner statistics in full: total, today, the last seven days, the best day and each day on
// its own line; a missing key can be typed here, and the device can forget it all.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { SecretField } from '../widgets/secret_field';
import { Sheet } from '../widgets/sheet';
import { dayLine, summarise } from './member_count';
import type { OwnerFeature } from './owner_feature';
import { memberCountTexts } from './owner_texts';

export function OwnerSheet({ feature, t, language, onClose }: { feature: OwnerFeature; t: Translate; language: string; onClose(): void }) {
  return (
    <Sheet title={memberCountTexts(language)['member-count.title']} closeLabel={t('sheet.close')} onClose={onClose} testId="owner-sheet">
      <OwnerStatistics feature={feature} t={t} language={language} onForget={onClose} />
    </Sheet>
  );
}

// The numbers themselves, also shown in the settings once the owner has unlocked them.
export function OwnerStatistics({ feature, t, language, onForget }: { feature: OwnerFeature; t: Translate; language: string; onForget(): void }) {
  const [state, setState] = useState(feature.feed.state);
  const [typed, setTyped] = useState('');
  useEffect(() => feature.feed.subscribe(setState), [feature]);
  const texts = memberCountTexts(language);
  const summary = state.stats ? summarise(state.stats) : null;

  const show = () => {
    if (state.busy) return;
    if (state.hasKey) void feature.feed.refresh();
    else void feature.feed.tryKey(typed).then(() => setTyped(''));
  };

  return (
    <>
      {summary && state.stats ? (
        <>
          <dl class="owner-numbers">
            <dt>{texts['member-count.total']}</dt><dd>{summary.total}</dd>
            <dt>{texts['member-count.today']}</dt><dd>{summary.today}</dd>
            <dt>{texts['member-count.last-7-days']}</dt><dd>{summary.lastSeven}</dd>
            <dt>{texts['member-count.best-day']}</dt><dd>{summary.best}</dd>
          </dl>
          <ul class="owner-days" data-testid="owner-days">
            {state.stats.days.map((d) => <li key={d.day}>{dayLine(d, language)}</li>)}
          </ul>
        </>
      ) : (
        <p>{texts['member-count.empty']}</p>
      )}
      {!state.hasKey && (
        <SecretField id="owner-sheet-key" label={t('settings.owner-count.key')} value={typed} onValue={setTyped} onEnter={show} />
      )}
      <p class="message" role="alert">{state.failure ? t(`settings.owner-count.failed.${state.failure}`) : ''}</p>
      <div class="actions">
        <button onClick={() => (feature.feed.forget(), onForget())} data-testid="owner-forget">{t('settings.owner-count.forget')}</button>
        <button class="primary" onClick={show} disabled={state.busy} data-testid="owner-show">{t('settings.owner-count.fetch')}</button>
      </div>
    </>
  );
}
