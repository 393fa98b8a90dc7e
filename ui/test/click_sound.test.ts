import { describe, expect, it } from 'vitest';
import { type ClickAudio, clickIfWanted } from '../src/platform/click_sound';

// An audio context that writes down what is asked of it.
function recordingAudio(state: AudioContextState = 'running') {
  const log: string[] = [];
  const param = (name: string) => ({
    setValueAtTime: (v: number, t: number) => log.push(`${name} set ${v} @${t}`),
    linearRampToValueAtTime: (v: number, t: number) => log.push(`${name} linear ${v} @${t}`),
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name} exp ${v} @${+t.toFixed(3)}`),
  });
  const audio = {
    currentTime: 2,
    destination: 'speakers',
    state,
    resume: async () => void log.push('resume'),
    createOscillator: () => ({
      set type(v: string) { log.push(`type ${v}`); },
      frequency: param('freq'),
      connect: (to: unknown) => log.push(`tone → ${to === gain ? 'gain' : to}`),
      start: (t: number) => log.push(`start @${t}`),
      stop: (t: number) => log.push(`stop @${+t.toFixed(3)}`),
    }),
    createGain: () => gain,
  };
  const gain = { gain: param('gain'), connect: (to: unknown) => log.push(`gain → ${to}`) };
  return { audio: audio as unknown as ClickAudio & { state: AudioContextState; resume(): Promise<void> }, log };
}

describe('the click', () => {
  it('is a 50 ms triangle tone from 1840 Hz down to 420 Hz, peaking at 0.028', async () => {
    const { audio, log } = recordingAudio('suspended');
    await clickIfWanted(async () => ({ sound: true }), () => audio);
    expect(log).toEqual([
      'resume',
      'type triangle',
      'freq set 1840 @2', 'freq exp 420 @2.05',
      'gain set 0.0001 @2', 'gain linear 0.028 @2.004', 'gain exp 0.0001 @2.05',
      'tone → gain', 'gain → speakers',
      'start @2', 'stop @2.05',
    ]);
  });

  it.each([
    ['off', async () => ({ sound: false })],
    ['missing', async () => ({})],
    ['not a boolean', async () => ({ sound: 'true' })],
    ['unreadable', async () => { throw new Error('kestrix is locked.'); }],
  ])('stays silent when the setting is %s', async (_, prefs) => {
    const { audio, log } = recordingAudio();
    await clickIfWanted(prefs, () => audio);
    expect(log).toEqual([]);
  });

  it('stays silent where there is no audio', async () => {
    await expect(clickIfWanted(async () => ({ sound: true }), () => { throw new Error('no AudioContext'); })).resolves.toBeUndefined();
  });
});
