// Own keyboard shortcuts: each action with its keys; "change" takes the next combination pressed,
// refused when it lacks Ctrl, Alt or Cmd (function keys and Escape excepted), is kept by the
// browser or the system, or belongs to another action; "default" gives the action its own back.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { comboOf, DEFAULT_SHORTCUTS, isApple, shortcutMap } from '../shell/shortcuts';
import { type BindingRefusal, bindingRefusal } from '../shortcuts/binding_rules';
import { comboKeys } from '../shortcuts/shortcut_display';
import { shortcutText } from '../shortcuts/shortcut_texts';
import { ownShortcutText } from './own_shortcut_texts';

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'CapsLock']);

function storedBindings(prefs: unknown): Array<{ action: string; combo: string }> {
  const list = (prefs as { keybinds?: { custom?: unknown } } | null)?.keybinds?.custom;
  return (Array.isArray(list) ? list : []).flatMap((b) => {
    const { action, combo } = (b ?? {}) as { action?: unknown; combo?: unknown };
    return typeof action === 'string' && typeof combo === 'string' ? [{ action, combo }] : [];
  });
}

export function OwnShortcutsSection({ kernel, language, prefs, prefsReadable, onPrefsChanged }: {
  kernel: KernelFacade; language: string; prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof ownShortcutText>[1]) => ownShortcutText(language, key);
  const apple = isApple(navigator.platform);
  const map = shortcutMap(prefs, apple);
  const [capturing, setCapturing] = useState<string | null>(null);
  const [note, setNote] = useState('');

  const store = async (custom: Array<{ action: string; combo: string }>) => {
    const answer = (await kernel.uiPrefsOp({ kind: 'keybinds', keybinds: { custom } }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed'));
    setNote('');
    await onPrefsChanged();
  };
  useEffect(() => {
    if (!capturing) return;
    const take = (e: KeyboardEvent) => {
      if (MODIFIER_KEYS.has(e.key)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) return setCapturing(null);
      const combo = comboOf(e);
      const refused: BindingRefusal | null = bindingRefusal(combo, capturing, map);
      if (refused) return setNote(text(refused));
      setCapturing(null);
      void store([...storedBindings(prefs).filter((b) => b.action !== capturing), { action: capturing, combo }]);
    };
    window.addEventListener('keydown', take, true);
    return () => window.removeEventListener('keydown', take, true);
  }, [capturing, prefs]);

  if (!prefsReadable) return <p class="error" role="alert">{text('unreadable')}</p>;
  const own = new Set(storedBindings(prefs).map((b) => b.action));
  return (
    <div data-testid="own-shortcuts">
      <table class="shortcut-table">
        <tbody>
          {Object.keys(DEFAULT_SHORTCUTS).map((action) => (
            <tr key={action}>
              <th scope="row">{shortcutText(language, action)}</th>
              <td>{capturing === action ? <em>{text('press')}</em> : comboKeys(map.get(action) ?? '', apple).map((k) => <kbd key={k}>{k}</kbd>)}</td>
              <td>
                <button class="link" onClick={() => (setNote(''), setCapturing(capturing === action ? null : action))} aria-pressed={capturing === action}
                  data-testid={`rebind-${action}`}>
                  {text('change')}
                </button>
                {own.has(action) && (
                  <button class="link" onClick={() => void store(storedBindings(prefs).filter((b) => b.action !== action))}>{text('default')}</button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p class="error" role="status" data-testid="own-shortcuts-note">{note}</p>
    </div>
  );
}
