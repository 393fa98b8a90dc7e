// Notification sounds: the switch for all chats (kept on this device), the sound for all chats
// and the volume (kept in the interface preferences beside each chat's own sound).
import { useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { pageAudio } from '../platform/click_sound';
import { ALL_CHATS_KEY, type NotificationSwitches, switchesNow } from '../platform/notification_switches';
import { playSound, readSounds, type SoundChoice, type SoundId, SOUNDS } from '../platform/notification_sounds';
import { toolsText } from '../chat_tools/chat_tools_texts';
import { notificationSettingsText } from './notification_settings_texts';

export function NotificationSoundsSection({ kernel, language, prefs, prefsReadable, onPrefsChanged }: {
  kernel: KernelFacade; language: string; prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>;
}) {
  const text = (key: Parameters<typeof notificationSettingsText>[1], values?: Record<string, string | number>) => notificationSettingsText(language, key, values);
  const [switches, setSwitches] = useState<NotificationSwitches>(() => switchesNow(localStorage));
  const [note, setNote] = useState('');
  const choice = readSounds(prefs);
  const [volume, setVolume] = useState(choice.volume);

  const setSound = (sound: boolean) => {
    const next = { ...switches, sound };
    try {
      localStorage.setItem(ALL_CHATS_KEY, JSON.stringify(next));
      setSwitches(next);
      setNote('');
    } catch {
      setNote(text('failed'));
    }
  };
  const store = async (next: SoundChoice, hear: SoundId | null) => {
    if (hear) {
      try {
        const audio = pageAudio();
        if (audio.state === 'suspended') await audio.resume();
        playSound(audio, hear, next.volume);
      } catch {
        // Hearing it is a nicety.
      }
    }
    const answer = (await kernel.uiPrefsOp({ kind: 'sounds', sounds: next }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return setNote(text('failed'));
    setNote('');
    await onPrefsChanged();
  };

  return (
    <div class="notification-sounds" data-testid="notification-sounds">
      <label class="switch">
        <input type="checkbox" role="switch" checked={switches.sound} onChange={(e) => setSound(e.currentTarget.checked)} data-testid="sound-all-chats" />
        {text('sound-switch')}
      </label>
      {!prefsReadable ? <p class="error" role="alert">{text('unreadable')}</p> : (
        <>
          <fieldset>
            <legend>{text('sound-all')}</legend>
            {SOUNDS.map((s) => (
              <label key={s}>
                <input type="radio" name="sound-all" checked={choice.global === s} onChange={() => void store({ ...choice, global: s }, s)} data-testid={`global-sound-${s}`} />
                {toolsText(language, `sound-${s}`)}
              </label>
            ))}
          </fieldset>
          <label>
            {text('volume', { volume })}
            <input type="range" min={0} max={100} step={5} value={volume} onInput={(e) => setVolume(Number(e.currentTarget.value))}
              onChange={(e) => void store({ ...choice, volume: Number(e.currentTarget.value) }, choice.global)} data-testid="sound-volume" />
          </label>
        </>
      )}
      <p class="error" role="status">{note}</p>
    </div>
  );
}
