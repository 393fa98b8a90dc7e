// The notification sounds: six short tones drawn with Web Audio (no sound files to ship or
// fetch) and "none". The sound of a chat is its own choice, else the one for all chats; the
// volume (0–100) scales them all.
import { coalescedRead } from '../kernel/coalesced_read';
import { type ClickAudio, pageAudio, type PlayableAudio } from './click_sound';
import { switchesNow } from './notification_switches';
import { quietNow } from './quiet_hours';

export const SOUNDS = ['none', 'chime', 'bell', 'pop', 'knock', 'pulse', 'drop'] as const;
export type SoundId = (typeof SOUNDS)[number];
export const DEFAULT_SOUND: SoundId = 'chime';
export const DEFAULT_VOLUME = 70;
// The loudest a notification gets, at volume 100.
const PEAK = 0.25;
const SILENT = 0.0001;

export interface SoundChoice {
  global: SoundId;
  perChat: Record<string, SoundId>;
  volume: number;
}

const isSound = (v: unknown): v is SoundId => typeof v === 'string' && (SOUNDS as readonly string[]).includes(v);

export function readSounds(prefs: unknown): SoundChoice {
  const s = (prefs as { sounds?: { global?: unknown; perChat?: unknown; volume?: unknown } } | null)?.sounds;
  const perChat: Record<string, SoundId> = {};
  if (s?.perChat && typeof s.perChat === 'object' && !Array.isArray(s.perChat)) {
    for (const [key, v] of Object.entries(s.perChat)) if (isSound(v)) perChat[key] = v;
  }
  const volume = typeof s?.volume === 'number' && Number.isInteger(s.volume) && s.volume >= 0 && s.volume <= 100 ? s.volume : DEFAULT_VOLUME;
  return { global: isSound(s?.global) ? s.global : DEFAULT_SOUND, perChat, volume };
}

export const soundOf = (choice: SoundChoice, key: string): SoundId => choice.perChat[key] ?? choice.global;

// Each tone: notes as [start s, frequency Hz, length s], a wave form, and how fast it falls off.
const TONES: Record<Exclude<SoundId, 'none'>, { wave: OscillatorType; notes: Array<[number, number, number]> }> = {
  chime: { wave: 'sine', notes: [[0, 880, 0.35], [0.12, 1318.5, 0.45]] },
  bell: { wave: 'sine', notes: [[0, 1046.5, 0.9], [0, 2093, 0.5]] },
  pop: { wave: 'triangle', notes: [[0, 620, 0.08]] },
  knock: { wave: 'square', notes: [[0, 180, 0.06], [0.14, 180, 0.06]] },
  pulse: { wave: 'sine', notes: [[0, 660, 0.12], [0.18, 660, 0.12], [0.36, 660, 0.12]] },
  drop: { wave: 'sine', notes: [[0, 1400, 0.25]] },
};

export function playSound(audio: ClickAudio, sound: SoundId, volume: number): void {
  if (sound === 'none' || volume <= 0) return;
  const peak = (PEAK * Math.min(100, volume)) / 100;
  const { wave, notes } = TONES[sound];
  for (const [at, hz, length] of notes) {
    const start = audio.currentTime + at;
    const end = start + length;
    const tone = audio.createOscillator();
    tone.type = wave;
    tone.frequency.setValueAtTime(hz, start);
    if (sound === 'drop') tone.frequency.exponentialRampToValueAtTime(hz / 3, end);
    const level = audio.createGain();
    level.gain.setValueAtTime(SILENT, start);
    level.gain.linearRampToValueAtTime(peak, start + 0.005);
    level.gain.exponentialRampToValueAtTime(SILENT, end);
    tone.connect(level);
    level.connect(audio.destination);
    tone.start(start);
    tone.stop(end);
  }
}

// Whether a notification now may make a sound: the switch for all chats is on and it is not
// quiet hours.
export const mayMakeSound = (storage: Pick<Storage, 'getItem'>, at: Date) => switchesNow(storage).sound && !quietNow(storage, at);

// Plays the sound a notification of chat `key` has, as the preferences read now say; silence
// when sounds are off or quiet, when they cannot be read, or when the page may not play audio yet.
export async function soundForNotification(
  readPrefs: () => Promise<unknown>, key: string, audio: () => PlayableAudio = pageAudio, storage: Pick<Storage, 'getItem'> = localStorage, at = new Date(),
): Promise<void> {
  try {
    if (!mayMakeSound(storage, at)) return;
    const choice = readSounds(await readPrefs());
    const sound = soundOf(choice, key);
    if (sound === 'none' || choice.volume === 0) return;
    const context = audio();
    if (context.state === 'suspended') await context.resume();
    playSound(context, sound, choice.volume);
  } catch {
    // A notification without its sound is still a notification.
  }
}

// The sounds of notifications as they come, one at a time: those heard while one is being prepared
// (a poll that brought a hundred messages while the window was away) are answered by one more
// sound, that of the last of them, instead of a preferences read and a tone each.
export function notificationSounds(
  readPrefs: () => Promise<unknown>, audio?: () => PlayableAudio, storage?: Pick<Storage, 'getItem'>, now: () => Date = () => new Date(),
): (key: string) => void {
  const sounds = coalescedRead<string>((key) => soundForNotification(readPrefs, key, audio, storage, now()));
  return (key) => sounds.ask(key);
}
