// The short click that marks creating and unlocking, for users who turned it on: a 50 ms triangle
// tone falling from 1840 Hz to 420 Hz, quiet (peak gain 0.028).

export const CLICK_MS = 50;
export const CLICK_FROM_HZ = 1840;
export const CLICK_TO_HZ = 420;
export const CLICK_PEAK = 0.028;
// Ramps cannot start or end at zero; this is well below hearing.
const SILENT = 0.0001;
const ATTACK_S = 0.004;

export type ClickAudio = Pick<BaseAudioContext, 'currentTime' | 'destination' | 'createOscillator' | 'createGain'>;

export function playClick(audio: ClickAudio): void {
  const start = audio.currentTime;
  const end = start + CLICK_MS / 1000;
  const tone = audio.createOscillator();
  tone.type = 'triangle';
  tone.frequency.setValueAtTime(CLICK_FROM_HZ, start);
  tone.frequency.exponentialRampToValueAtTime(CLICK_TO_HZ, end);
  const level = audio.createGain();
  level.gain.setValueAtTime(SILENT, start);
  level.gain.linearRampToValueAtTime(CLICK_PEAK, start + ATTACK_S);
  level.gain.exponentialRampToValueAtTime(SILENT, end);
  tone.connect(level);
  level.connect(audio.destination);
  tone.start(start);
  tone.stop(end);
}

let shared: AudioContext | null = null;
export const pageAudio = () => (shared ??= new AudioContext());

export type PlayableAudio = ClickAudio & Pick<BaseAudioContext, 'state'> & { resume(): Promise<void> };

// Plays the click when the kernel's preferences have it on; silence on any failure.
export async function clickIfWanted(readPrefs: () => Promise<unknown>, audio: () => PlayableAudio = pageAudio): Promise<void> {
  try {
    const prefs = await readPrefs();
    if (typeof prefs !== 'object' || prefs === null || (prefs as Record<string, unknown>).sound !== true) return;
    const context = audio();
    if (context.state === 'suspended') await context.resume();
    playClick(context);
  } catch {
    // No audio here, or not allowed yet: the click is a nicety.
  }
}
