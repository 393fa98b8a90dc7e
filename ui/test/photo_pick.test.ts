import { describe, expect, it } from 'vitest';
import { en } from '../src/i18n/dictionaries/en';
import { MAX_PHOTO_FILE, type PhotoKernel, PhotoPick, type PickedFile, type PickState } from '../src/photos/photo_pick';
import { settle } from './fake_kernel';

const JPEG = (...rest: number[]) => new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...rest]);
const HEIC = new Uint8Array([0, 0, 0, 24, ...'ftypheic'.split('').map((c) => c.charCodeAt(0)), 0, 0, 0, 0, ...'mif1heic'.split('').map((c) => c.charCodeAt(0))]);

// A file whose bytes come when the test lets them (or at once).
function file(bytes: Uint8Array, { size = bytes.length, held = false, broken = false } = {}) {
  let release!: () => void;
  const ready = held ? new Promise<void>((r) => (release = r)) : Promise.resolve();
  const picked: PickedFile & { release(): Promise<void> } = {
    size,
    arrayBuffer: async () => {
      await ready;
      if (broken) throw new Error('NotReadableError');
      return bytes.slice().buffer;
    },
    release: async () => {
      release();
      await settle();
    },
  };
  return picked;
}

// The two photo calls, each waiting until the test answers it.
function photoKernel() {
  const calls: Array<{ name: 'photoPreview' | 'sendPhoto'; args: unknown[]; resolve(v: unknown): void; reject(e: Error): void }> = [];
  const call = (name: 'photoPreview' | 'sendPhoto') => (...args: unknown[]) =>
    new Promise((resolve, reject) => calls.push({ name, args, resolve, reject }));
  const kernel: PhotoKernel = { photoPreview: call('photoPreview'), sendPhoto: call('sendPhoto') };
  const of = (name: string) => calls.filter((c) => c.name === name);
  return {
    kernel,
    of,
    answer: async (name: 'photoPreview' | 'sendPhoto', index: number, value: unknown): Promise<void> => {
      of(name)[index].resolve(value);
      await settle();
    },
    fail: async (name: 'photoPreview' | 'sendPhoto', index: number, message: string): Promise<void> => {
      of(name)[index].reject(new Error(message));
      await settle();
    },
  };
}

const previewOf = (full: Uint8Array, extra: Record<string, unknown> = {}) => ({ ok: true, smaller: false, full, fullW: 1920, fullH: 1440, thumb: JPEG(), thumbW: 320, thumbH: 240, ...extra });

function picker() {
  const k = photoKernel();
  const states: PickState[] = [];
  const pick = new PhotoPick(k.kernel, 'ada', (s) => states.push(s));
  return { ...k, pick, states };
}

const shown = (state: PickState) =>
  state.kind === 'preview' ? { kind: 'preview', full: [...state.preview.full], sending: state.sending, smaller: state.preview.smaller, error: state.error } : state;

describe('picking a photo', () => {
  it('reads the file, asks the kernel for the preview, and sends the original bytes', async () => {
    const { pick, of, answer } = picker();
    const original = JPEG(1, 2, 3);
    const picked = pick.pick(file(original));
    expect(pick.current()).toEqual({ kind: 'reading' });
    await settle();
    expect(of('photoPreview')[0].args).toEqual([original]);
    await answer('photoPreview', 0, previewOf(JPEG(9), { smaller: true }));
    await picked;
    expect(shown(pick.current())).toEqual({ kind: 'preview', full: [...JPEG(9)], sending: false, smaller: true, error: null });
    const sent = pick.send();
    void pick.send(); // a second press while the first is under way sends nothing more
    await settle();
    expect(of('sendPhoto').map((c) => c.args)).toEqual([['ada', original]]);
    expect(pick.current()).toMatchObject({ kind: 'preview', sending: true });
    await answer('sendPhoto', 0, { ok: true, smaller: true });
    await sent;
    expect(pick.current()).toEqual({ kind: 'none', error: null });
  });

  it.each<[string, ReturnType<typeof file>, string]>([
    ['an empty file', file(new Uint8Array(0)), en['photo.attachBad']],
    ['a file over 25 MiB', file(JPEG(), { size: MAX_PHOTO_FILE + 1 }), en['photo.attachBad']],
    ['a file that reads more bytes than it claimed', file(new Uint8Array(MAX_PHOTO_FILE + 1), { size: 10 }), en['photo.attachBad']],
    ['a file the browser cannot read', file(JPEG(), { broken: true }), en['photo.attachBad']],
    ['a HEIC file named and typed as a JPEG', file(HEIC), en['photo.attachFormat']],
  ])('refuses %s without asking the kernel', async (_, picked, error) => {
    const { pick, of } = picker();
    await pick.pick(picked);
    expect(pick.current()).toEqual({ kind: 'none', error });
    expect(of('photoPreview')).toHaveLength(0);
  });

  it('takes a file of exactly 25 MiB to the kernel, and one it cannot tell to the kernel too', async () => {
    const { pick, of } = picker();
    void pick.pick(file(JPEG(), { size: MAX_PHOTO_FILE }));
    await settle();
    void pick.pick(file(new TextEncoder().encode('plain text')));
    await settle();
    expect(of('photoPreview')).toHaveLength(2);
  });

  it.each<[string, (k: ReturnType<typeof picker>) => Promise<void>, string]>([
    ['a refusal the screens know', (k) => k.answer('photoPreview', 0, { ok: false, text: en['photo.attachTooBig'] }), en['photo.attachTooBig']],
    ['a refusal they do not know', (k) => k.answer('photoPreview', 0, { ok: false, text: 'libjpeg: bogus marker' }), en['photo.attachBad']],
    ['a preview that is not a JPEG', (k) => k.answer('photoPreview', 0, previewOf(new Uint8Array([0x89, 0x50, 0x4e, 0x47]))), en['photo.attachBad']],
    ['a preview without bytes', (k) => k.answer('photoPreview', 0, { ok: true, full: 'AAAA' }), en['photo.attachBad']],
    ['a call that failed', (k) => k.fail('photoPreview', 0, 'Unknown call.'), en['photo.attachBad']],
    ['a refusal of the chat itself', (k) => k.fail('photoPreview', 0, 'Unknown contact.'), 'Unknown contact.'],
  ])('shows %s as the reason the preview failed', async (_, answer, error) => {
    const k = picker();
    void k.pick.pick(file(JPEG()));
    await settle();
    await answer(k);
    expect(k.pick.current()).toEqual({ kind: 'none', error });
  });

  it('keeps the preview when sending fails, with the kernel\'s reason or the general one, and sends again', async () => {
    const { pick, answer, fail, of } = picker();
    void pick.pick(file(JPEG(5)));
    await settle();
    await answer('photoPreview', 0, previewOf(JPEG(6)));
    void pick.send();
    await answer('sendPhoto', 0, { ok: false, text: en['photo.attachRate'] });
    expect(pick.current()).toMatchObject({ kind: 'preview', sending: false, error: en['photo.attachRate'] });
    void pick.send();
    await fail('sendPhoto', 1, 'kestrix is locked.');
    expect(pick.current()).toMatchObject({ kind: 'preview', sending: false, error: en['photo.attachFailed'] });
    void pick.send();
    await answer('sendPhoto', 2, { ok: true });
    expect([of('sendPhoto').length, pick.current().kind]).toEqual([3, 'none']);
  });
});

describe('only the newest pick counts', () => {
  it('drops the preview of an older pick that the kernel answers last', async () => {
    const { pick, answer, of } = picker();
    void pick.pick(file(JPEG(1)));
    await settle();
    void pick.pick(file(JPEG(2)));
    await settle();
    await answer('photoPreview', 1, previewOf(JPEG(22)));
    await answer('photoPreview', 0, previewOf(JPEG(11)));
    expect(shown(pick.current())).toMatchObject({ full: [...JPEG(22)] });
    void pick.send();
    await settle();
    expect(of('sendPhoto')[0].args[1]).toEqual(JPEG(2));
  });

  it('drops an older pick whose file is read after a newer pick is shown', async () => {
    const { pick, answer, of } = picker();
    const slow = file(JPEG(1), { held: true });
    void pick.pick(slow);
    void pick.pick(file(JPEG(2)));
    await settle();
    await answer('photoPreview', 0, previewOf(JPEG(22)));
    await slow.release();
    expect([of('photoPreview').length, shown(pick.current())]).toMatchObject([1, { kind: 'preview', full: [...JPEG(22)] }]);
  });

  it('drops an older pick\'s refusal, and a cancelled pick\'s preview', async () => {
    const { pick, answer } = picker();
    void pick.pick(file(JPEG(1)));
    await settle();
    void pick.pick(file(JPEG(2)));
    await settle();
    await answer('photoPreview', 1, previewOf(JPEG(22)));
    await answer('photoPreview', 0, { ok: false, text: en['photo.attachTooBig'] });
    expect(pick.current()).toMatchObject({ kind: 'preview', error: null });
    void pick.pick(file(JPEG(3)));
    await settle();
    pick.cancel();
    await answer('photoPreview', 2, previewOf(JPEG(33)));
    expect(pick.current()).toEqual({ kind: 'none', error: null });
  });

  it('ignores the end of a send started before a newer pick, success or failure', async () => {
    for (const outcome of [{ ok: true }, { ok: false, text: en['photo.attachRate'] }]) {
      const { pick, answer } = picker();
      void pick.pick(file(JPEG(1)));
      await settle();
      await answer('photoPreview', 0, previewOf(JPEG(11)));
      void pick.send();
      void pick.pick(file(JPEG(2)));
      await settle();
      await answer('photoPreview', 1, previewOf(JPEG(22)));
      await answer('sendPhoto', 0, outcome);
      expect(shown(pick.current()), JSON.stringify(outcome)).toEqual({ kind: 'preview', full: [...JPEG(22)], sending: false, smaller: false, error: null });
    }
  });

  it('tells nothing once the chat is left', async () => {
    const { pick, answer, states } = picker();
    void pick.pick(file(JPEG(1)));
    await settle();
    pick.dispose();
    await answer('photoPreview', 0, previewOf(JPEG(11)));
    expect(states.map((s) => s.kind)).toEqual(['reading']);
  });
});
