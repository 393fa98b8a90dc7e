// This chat's notification sound: one of the seven, or the one for all chats; each choice plays
// once so it can be heard.
import { useState } from 'preact/hooks';
import { pageAudio } from '../platform/click_sound';
import { playSound, readSounds, type SoundId, SOUNDS } from '../platform/notification_sounds';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';
import { usePendingChoices } from './use_pending_choices';

export function SoundSection({ language, peer, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const choice = readSounds(prefs);
  const stored = choice.perChat[peer] ?? null;
  const [note, setNote] = useState('');
  const picked = usePendingChoices<SoundId | null>();
  const own = picked.shown('sound', stored);

  const choose = async (sound: SoundId | null) => {
    setNote('');
    const perChat = { ...choice.perChat };
    if (sound === null) delete perChat[peer];
    else perChat[peer] = sound;
    const kept = await picked.during('sound', sound, async () => {
      if (sound !== null) await hear(sound);
      return write({ kind: 'sounds', sounds: { global: choice.global, perChat, volume: choice.volume } });
    });
    if (!kept) setNote(text('failed'));
  };
  const hear = async (sound: SoundId) => {
    try {
      const audio = pageAudio();
      if (audio.state === 'suspended') await audio.resume();
      playSound(audio, sound, choice.volume);
    } catch {
      // Hearing it is a nicety; the choice still counts.
    }
  };

  return (
    <div class="tool-section" data-testid="sound-section">
      <div class="tool-menu" role="radiogroup" aria-label={text('sound')}>
        <label>
          <input type="radio" name="chat-sound" checked={own === null} onChange={() => void choose(null)} />
          {text('sound-as-all', { sound: text(`sound-${choice.global}`) })}
        </label>
        {SOUNDS.map((s) => (
          <label key={s}>
            <input type="radio" name="chat-sound" checked={own === s} onChange={() => void choose(s)} data-testid={`sound-${s}`} />
            {text(`sound-${s}`)}
          </label>
        ))}
      </div>
      <p class="error" role="status">{note}</p>
    </div>
  );
}
