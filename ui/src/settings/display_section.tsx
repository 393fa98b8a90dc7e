// Text size and density on this device, and whether to reduce motion; applied at once here and
// in every other open window.
import { useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { displaySettingsText } from './display_texts';
import {
  applyDisplay, DENSITIES, type Density, DISPLAY_KEY, type DisplayChoices, stepSize, storedDisplay, TEXT_SIZES, type TextSize, writeDisplay,
} from './display_choices';

export function DisplaySection({ language }: { t: Translate; language: string }) {
  const text = (key: Parameters<typeof displaySettingsText>[1]) => displaySettingsText(language, key);
  const [choices, setChoices] = useState<DisplayChoices>(() => storedDisplay(window));
  const [failed, setFailed] = useState(false);
  const choose = (next: DisplayChoices) => {
    try {
      window.localStorage.setItem(DISPLAY_KEY, writeDisplay(next));
    } catch {
      // Kept as it was: a choice that cannot be stored would be lost at the next start.
      setFailed(true);
      return;
    }
    setFailed(false);
    setChoices(next);
    applyDisplay(window, next);
  };
  const systemStill = window.matchMedia('(prefers-reduced-motion: reduce)').matches;

  return (
    <div class="display" data-testid="display-section">
      <fieldset>
        <legend>{text('size')}</legend>
        {(Object.keys(TEXT_SIZES) as TextSize[]).map((size) => (
          <label key={size}>
            <input type="radio" name="text-size" checked={choices.textScale === size} onChange={() => choose({ ...choices, textScale: size })}
              data-testid={`size-${size}`} />
            {text(`size-${size}`)}
          </label>
        ))}
        <span class="row-buttons">
          <button type="button" disabled={choices.textScale === 'small'} onClick={() => choose({ ...choices, textScale: stepSize(choices.textScale, -1) })}>
            {text('smaller')}
          </button>
          <button type="button" disabled={choices.textScale === 'extra-large'} onClick={() => choose({ ...choices, textScale: stepSize(choices.textScale, 1) })}
            data-testid="size-larger">
            {text('larger')}
          </button>
        </span>
      </fieldset>
      <fieldset>
        <legend>{text('density')}</legend>
        {(Object.keys(DENSITIES) as Density[]).map((density) => (
          <label key={density}>
            <input type="radio" name="density" checked={choices.density === density} onChange={() => choose({ ...choices, density })} data-testid={`density-${density}`} />
            {text(`density-${density}`)}
          </label>
        ))}
      </fieldset>
      <label class="switch">
        <input type="checkbox" role="switch" checked={choices.reduceMotion ?? systemStill} onChange={(e) => choose({ ...choices, reduceMotion: e.currentTarget.checked })}
          data-testid="reduce-motion" />
        {text('motion')}
      </label>
      {failed && <p class="error" role="alert">{text('failed')}</p>}
    </div>
  );
}
