// The overview of the keyboard shortcuts (Mod+/): each action with the keys that run it now, the
// user's own bindings included.
import type { Translate } from '../i18n/texts';
import { Sheet } from '../widgets/sheet';
import { comboKeys } from './shortcut_display';
import { shortcutText } from './shortcut_texts';

export function ShortcutsSheet({ t, language, shortcuts, apple, onClose }: {
  t: Translate; language: string; shortcuts: Map<string, string>; apple: boolean; onClose(): void;
}) {
  return (
    <Sheet title={shortcutText(language, 'title')} closeLabel={t('sheet.close')} onClose={onClose} testId="shortcuts-sheet">
      <table class="shortcuts">
        <thead>
          <tr><th scope="col">{shortcutText(language, 'action')}</th><th scope="col">{shortcutText(language, 'keys')}</th></tr>
        </thead>
        <tbody>
          {[...shortcuts].map(([action, combo]) => (
            <tr key={action}>
              <th scope="row">{shortcutText(language, action)}</th>
              <td>{comboKeys(combo, apple).map((k, i) => <>{i > 0 && ' + '}<kbd>{k}</kbd></>)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Sheet>
  );
}
