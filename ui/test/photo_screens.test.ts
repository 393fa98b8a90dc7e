// @vitest-environment happy-dom
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatView } from '../src/chats/chat_view';
import { readContacts } from '../src/chats/contact_view';
import { pendingRows } from '../src/chats/pending_rows';
import { NO_FOLDERS } from '../src/folders/folder_listing';
import { da } from '../src/i18n/dictionaries/da';
import { en } from '../src/i18n/dictionaries/en';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { KernelClient } from '../src/kernel/kernel_client';
import { createFacade } from '../src/kernel/kernel_facade';
import { UnsavedNotice } from '../src/kernel/unsaved_notice';
import { readWritingPrefs } from '../src/writing/writing_prefs';
import { fakeKernels, recordingEnvironment, settle } from './fake_kernel';

const ADA = `05${'a'.repeat(64)}`;
const JPEG = (...rest: number[]) => new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...rest]);
const NOW = Date.now();

const flush = () => act(async () => {
  await settle();
});

// The kernel behind a real client and facade: calls wait until the test answers them by name.
function kernelByHand() {
  const { open, kernels } = fakeKernels();
  const client = new KernelClient(open, recordingEnvironment());
  const kernel = createFacade(client, new UnsavedNotice({ set: () => 0, clear: () => {} }));
  client.start();
  const answered = new Set<number>();
  const waiting = (method: string) => kernels[0].calls.filter((c) => c.method === method && !answered.has(c.id));
  const reply = async (method: string, value: unknown, ok = true) => {
    await flush();
    const call = waiting(method)[0];
    if (!call) throw new Error(`no ${method} call is waiting`);
    answered.add(call.id);
    await act(async () => {
      kernels[0].reply(ok ? { t: 'res', id: call.id, ok: true, value } : { t: 'res', id: call.id, ok: false, error: String(value) });
      await settle();
    });
    return call.args;
  };
  return {
    kernel,
    calls: (method: string) => kernels[0].calls.filter((c) => c.method === method).map((c) => c.args),
    waiting: (method: string) => waiting(method).length,
    answer: (method: string, value: unknown) => reply(method, value),
    fail: (method: string, error: string) => reply(method, error, false),
    event: (channel: string, value?: unknown) => act(async () => {
      kernels[0].reply({ t: 'ev', channel, value });
      await settle();
    }),
  };
}

// Preact listens for `onDrop` as "drop" only where the element has an `ondrop` property, as every
// browser's elements do; the test document's lack some of them.
for (const name of ['ondrop', 'ondragover', 'onpaste']) {
  if (!(name in HTMLElement.prototype)) Object.defineProperty(HTMLElement.prototype, name, { value: null, writable: true, configurable: true });
}

let host: HTMLElement;
let made: string[];
let revoked: string[];

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  made = [];
  revoked = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:photo-${++n}`;
    made.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => void revoked.push(url));
});

afterEach(() => {
  render(null, host);
  host.remove();
  vi.restoreAllMocks();
});

// The chat with Ada open, its first reads answered: no messages, `photos` kept, no note.
async function openChat({ photos = [] as unknown[], outbox = [] as unknown[], note = null as string | null, language = 'en', keyChanged = false } = {}) {
  const k = kernelByHand();
  const t = translator(LANGUAGES.find((l) => l.code === language) ?? LANGUAGES[0]);
  const contact = readContacts([{ id: ADA, name: 'Ada', keyChanged }])[0];
  await act(() => {
    render(h(ChatView, {
      kernel: k.kernel, t, language, myId: `05${'b'.repeat(64)}`, contact, pending: pendingRows(outbox, ADA), outbox,
      netState: 'online', colour: { bubble: '', text: '' }, writing: readWritingPrefs(null), prefs: null, prefsReadable: false,
      onPrefsChanged: async () => {}, folders: { listing: NO_FOLDERS, readable: false, reload: async () => {} }, nameOf: (id: string) => id,
      onionRouted: false, transportKind: 'session', focusMessage: null, onBack: () => {}, onAccept: () => {}, onTimer: () => {},
      onOpenMessage: () => {}, sendLater: null,
    }), host);
  });
  await k.answer('listMessages', []);
  await k.answer('photos', photos);
  await k.answer('photoNote', note);
  return k;
}

const q = <E extends Element = HTMLElement>(testId: string) => host.querySelector<E>(`[data-testid="${testId}"]`);
const all = (testId: string) => [...host.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`)];
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const key = (el: Element | null, k: string, shiftKey = false) =>
  act(() => void (el as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true })));

function pickFile(bytes: Uint8Array, type = 'image/jpeg') {
  const input = q<HTMLInputElement>('photo-input') as HTMLInputElement;
  Object.defineProperty(input, 'files', { configurable: true, value: [new File([bytes as Uint8Array<ArrayBuffer>], 'photo.jpg', { type })] });
  return act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
}

// A drop or paste event carrying files, as the browser hands it to the chat.
function carry(kind: 'drop' | 'paste', files: File[]) {
  const event = new Event(kind, { bubbles: true, cancelable: true });
  const data = { files, types: ['Files'] };
  Object.defineProperty(event, kind === 'drop' ? 'dataTransfer' : 'clipboardData', { value: data });
  return event;
}

const preview = (full: Uint8Array, smaller = false) => ({ ok: true, smaller, full, fullW: 1920, fullH: 1440, thumb: JPEG(), thumbW: 320, thumbH: 240 });
const record = (rid: string, ts: number, extra: Record<string, unknown> = {}) => ({ rid, peer: ADA, msgId: `m-${rid}`, ts, bytes: 1000, ...extra });

describe('sending a photo from the composer', () => {
  it('shows the kernel\'s preview, sends the original file, and clears the preview when the kernel took it', async () => {
    const k = await openChat();
    expect(q('photo-attach')?.textContent).toBe('Add a photo');
    expect(q<HTMLInputElement>('photo-input')?.accept).toBe('image/jpeg,image/png');
    const original = JPEG(1, 2, 3);
    await pickFile(original);
    expect(q('photo-reading')?.textContent).toBe(en['photo.preparing']);
    expect((await k.answer('photoPreview', preview(JPEG(7), true)))[0]).toEqual(original);
    const group = q('photo-preview');
    expect(group?.getAttribute('role')).toBe('group');
    expect(group?.textContent).toContain('Photo to send');
    expect(q('photo-smaller')?.textContent).toBe(en['photo.smaller']);
    expect(q<HTMLImageElement>('photo-preview-image')?.getAttribute('src')).toBe('blob:photo-1');

    await click(q('photo-send'));
    expect(q('photo-send')?.getAttribute('aria-busy')).toBe('true');
    expect(q('photo-sending')?.textContent).toBe('Sending');
    await click(q('photo-send'));
    await k.answer('sendPhoto', { ok: true, smaller: true });
    expect(k.calls('sendPhoto')).toEqual([[ADA, original]]);
    expect([q('photo-preview'), revoked]).toEqual([null, ['blob:photo-1']]);
  });

  it('keeps the preview with the translated reason when sending fails, and Cancel lets it go', async () => {
    const k = await openChat({ language: 'da' });
    await pickFile(JPEG(1));
    await k.answer('photoPreview', preview(JPEG(2)));
    await click(q('photo-send'));
    await k.answer('sendPhoto', { ok: false, text: en['photo.attachRate'] });
    expect(q('photo-error')?.textContent).toBe(da['photo.attachRate']);
    expect(q('photo-error')?.getAttribute('role')).toBe('alert');
    expect(q('photo-send')?.getAttribute('aria-busy')).toBe('false');
    await click(q('photo-cancel'));
    expect([q('photo-preview'), q('photo-error')?.textContent, revoked]).toEqual([null, '', ['blob:photo-1']]);
  });

  it('refuses a foreign format before the kernel sees it, and says why a preview failed', async () => {
    const k = await openChat();
    const heic = new Uint8Array([0, 0, 0, 16, ...[...'ftypheic'].map((c) => c.charCodeAt(0)), 0, 0, 0, 0]);
    await pickFile(heic);
    await flush();
    expect([q('photo-error')?.textContent, k.calls('photoPreview').length]).toEqual([en['photo.attachFormat'], 0]);
    await pickFile(JPEG(1));
    expect(q('photo-error')?.textContent).toBe('');
    await k.answer('photoPreview', { ok: false, text: 'decoder: premature end of data' });
    expect([q('photo-error')?.textContent, q('photo-preview')]).toEqual([en['photo.attachBad'], null]);
  });

  it('takes a photo dropped on the chat or pasted into it, and only the newest of them', async () => {
    const k = await openChat();
    const chat = q('chat-view') as HTMLElement;
    const dropped = carry('drop', [new File([JPEG(1)], 'a.jpg', { type: 'image/jpeg' })]);
    await act(() => void chat.dispatchEvent(dropped));
    expect(dropped.defaultPrevented).toBe(true);
    await flush();
    const text = carry('paste', [new File(['words'], 'a.txt', { type: 'text/plain' })]);
    await act(() => void q('composer')?.dispatchEvent(text));
    expect(text.defaultPrevented).toBe(false);
    await act(() => void q('composer')?.dispatchEvent(carry('paste', [new File([JPEG(2)], 'b.png', { type: 'image/png' })])));
    await flush();
    expect(k.calls('photoPreview')).toEqual([[JPEG(1)], [JPEG(2)]]);
    await k.answer('photoPreview', preview(JPEG(9)));
    await k.answer('photoPreview', preview(JPEG(8)));
    expect(made).toHaveLength(1);
    await click(q('photo-send'));
    expect(k.calls('sendPhoto')).toEqual([[ADA, JPEG(2)]]);
  });

  it('takes no dropped photo while the contact\'s key is on hold', async () => {
    const k = await openChat({ keyChanged: true });
    const dropped = carry('drop', [new File([JPEG(1)], 'a.jpg', { type: 'image/jpeg' })]);
    await act(() => void (q('chat-view') as HTMLElement).dispatchEvent(dropped));
    await flush();
    expect([dropped.defaultPrevented, k.calls('photoPreview').length, q('photo-attach')]).toEqual([false, 0, null]);
  });
});

describe('photos in the thread', () => {
  it('draws each kept photo with its thumbnail, hides my photo still going out, and shows the one pending row', async () => {
    const outbox = [
      { id: 'p-0', peer: ADA, text: 'Photo', state: 'failed', error: 'Photo not sent.', img: { pid: 'm-mine', n: 0, of: 3, len: 30000 } },
      { id: 'p-1', peer: ADA, text: '', state: 'queued', img: { pid: 'm-mine', n: 1, of: 3, len: 30000 } },
    ];
    const k = await openChat({ outbox, photos: [record('in', NOW - 5000), record('mine', NOW - 1000, { own: true })], note: en['photo.noteQuota'] });
    expect(all('photo-bubble')).toHaveLength(1);
    expect(k.calls('photoView')).toEqual([[ADA, 'm-in']]);
    await k.answer('photoView', { thumb: JPEG(1), full: JPEG(2) });
    expect(q<HTMLImageElement>('photo-thumb')?.getAttribute('src')).toBe('blob:photo-1');
    expect(q('photo-open')?.textContent).toContain('Photo');
    expect(q('photo-note')?.textContent).toBe(en['photo.noteQuota']);

    const rows = all('pending-row');
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringContaining('Photo not sent.')]);
    await click([...rows[0].querySelectorAll('button')].find((b) => b.textContent === 'Try again') ?? null);
    expect(k.calls('retrySend')).toEqual([['p-0']]);

    // A change report reads the photos again; an unchanged one is not loaded again.
    await k.event('api:changed');
    await k.answer('listMessages', []);
    await k.answer('photos', [record('in', NOW - 5000), record('new', NOW)]);
    await k.answer('photoNote', null);
    expect(k.calls('photoView')).toEqual([[ADA, 'm-in'], [ADA, 'm-new']]);
    expect(q('photo-note')).toBeNull();
    await k.answer('photoView', { thumb: new Uint8Array([0x47, 0x49, 0x46]), full: JPEG() });
    expect(all('photo-bubble')[1].textContent).toContain(en['photo.cannotShow']);
    render(null, host);
    expect(revoked).toEqual(['blob:photo-1']);
  });

  it('opens the full photo over the page: Tab stays inside, Escape closes, the focus and the page come back', async () => {
    const k = await openChat({ photos: [record('in', NOW)] });
    await k.answer('photoView', { thumb: JPEG(1), full: JPEG(2) });
    document.body.style.overflow = 'auto';
    const opener = q('photo-open');
    await click(opener);
    const viewer = q('photo-viewer') as HTMLElement;
    expect([viewer.getAttribute('role'), viewer.getAttribute('aria-modal'), viewer.getAttribute('aria-label')]).toEqual(['dialog', 'true', 'Photo in full size']);
    expect(document.activeElement).toBe(q('photo-viewer-close'));
    expect(document.body.style.overflow).toBe('hidden');
    expect(await k.answer('photoView', { thumb: JPEG(1), full: JPEG(2) })).toEqual([ADA, 'm-in']);
    expect(q<HTMLImageElement>('photo-viewer-image')?.getAttribute('src')).toBe('blob:photo-2');
    await key(document.activeElement, 'Tab');
    expect(document.activeElement).toBe(q('photo-viewer-close'));
    await key(document.activeElement, 'Tab', true);
    expect(document.activeElement).toBe(q('photo-viewer-close'));

    await key(document.activeElement, 'Escape');
    expect(q('photo-viewer')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(document.body.style.overflow).toBe('auto');
    expect(revoked).toEqual(['blob:photo-2']);
  });

  it('says when the full photo cannot be shown, and Close closes it', async () => {
    const k = await openChat({ photos: [record('in', NOW)] });
    await k.answer('photoView', { thumb: JPEG(1), full: JPEG(2) });
    await click(q('photo-open'));
    await k.answer('photoView', null);
    expect(q('photo-viewer-failed')?.textContent).toBe(en['photo.cannotShow']);
    await click(q('photo-viewer-close'));
    expect([q('photo-viewer'), made]).toEqual([null, ['blob:photo-1']]);
  });
});
