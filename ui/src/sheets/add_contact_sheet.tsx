// Adding a contact: by the link or ID they shared, or by their QR code from the camera or a
// picture. What the kernel learned from a link is told before the sheet closes.
import { useRef, useState } from 'preact/hooks';
import { CHAT_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import { contactFromQr } from './contact_code';
import { readQr } from './qr_reader';
import { useQrCamera } from '../widgets/use_qr_camera';
import { failure, MessageNote, noNote, type Note, progress } from '../widgets/message_note';

const MAX_NAME = 40;
const FRAME_EVERY_MS = 180;
const MAX_PICTURE_BYTES = 25 * 1024 * 1024;

type Learned = 'conflict' | 'other' | 'refused';

function learnedOf(value: unknown): Learned | null {
  const learn = (value as { learn?: unknown } | null)?.learn;
  if (learn === undefined || learn === 'stored' || learn === 'same') return null;
  if (learn === 'conflict' || learn === 'other') return learn;
  return 'refused';
}

// `prefill` is the ID of a request being accepted.
export function AddContactSheet({ kernel, t, onClose, prefill = '' }: { kernel: KernelFacade; t: Translate; onClose(): void; prefill?: string }) {
  const [link, setLink] = useState(prefill);
  const [name, setName] = useState('');
  const [message, setMessage] = useState<Note>(noNote);
  const [busy, setBusy] = useState(false);
  const [learned, setLearned] = useState<Learned | null>(null);
  const [scanning, setScanning] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const picture = useRef<HTMLInputElement>(null);

  const take = (text: string | null, none: string) => {
    if (text === null) return setMessage(failure(t(none)));
    const contact = contactFromQr(text);
    if (!contact) return setMessage(failure(t('contacts.add.notKestrix')));
    setLink(contact);
    setMessage(progress(t('contacts.add.found')));
  };

  // The camera looks for a code every 180 ms until it finds one or is stopped.
  useQrCamera(video, scanning, FRAME_EVERY_MS, null, {
    onText: (text) => {
      setScanning(false);
      take(text, 'contacts.add.noQrInPicture');
      return true;
    },
    onFail: (name) => {
      setScanning(false);
      setMessage(failure(t(name === 'NotAllowedError' ? 'contacts.add.cameraDenied' : name === 'NotFoundError' ? 'contacts.add.noCamera' : 'contacts.add.cameraFailed')));
    },
  });

  const choosePicture = async (file: File | undefined) => {
    if (!file) return;
    if (file.size < 1 || file.size > MAX_PICTURE_BYTES) return setMessage(failure(t('contacts.add.pictureFailed')));
    let image: ImageBitmap;
    try {
      image = await createImageBitmap(file);
    } catch {
      return setMessage(failure(t('contacts.add.pictureFailed')));
    }
    const text = await readQr(image).catch(() => null);
    image.close();
    take(text, 'contacts.add.noQrInPicture');
  };

  const add = async () => {
    if (busy) return;
    if (learned) return onClose();
    if (link.trim() === '') return setMessage(failure(t('contacts.add.empty')));
    setBusy(true);
    setMessage(progress(t('contacts.add.adding')));
    try {
      const contact = await kernel.addContact(link.trim(), name.trim());
      const note = learnedOf(contact);
      if (note) {
        setLearned(note);
        setMessage(noNote);
      } else {
        onClose();
      }
    } catch (e) {
      const key = messageKey(CHAT_MESSAGES, e instanceof Error ? e.message : '');
      setMessage(failure(key ? t(key) : t('add.failed')));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Sheet title={t(prefill ? 'sheet.accept-title' : 'sheet.add-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="add-contact-sheet">
      <p>{t('contacts.add.intro')}</p>
      <form onSubmit={(e) => (e.preventDefault(), void add())}>
        <div class="field">
          <label for="add-link">{t('contacts.add.linkLabel')}</label>
          <input id="add-link" value={link} placeholder={t('contacts.add.linkPlaceholder')} autocomplete="off" spellcheck={false}
            onInput={(e) => setLink(e.currentTarget.value)} disabled={busy || learned !== null} data-testid="add-link" />
        </div>
        <div class="field">
          <label for="add-name">{t('add.name-ask')}</label>
          <input id="add-name" value={name} maxLength={MAX_NAME} placeholder={t('contacts.add.namePlaceholder')} autocomplete="off"
            onInput={(e) => setName(e.currentTarget.value)} disabled={busy || learned !== null} data-testid="add-name" />
          <small>{t('contacts.add.nameHint')}</small>
        </div>
        <div class="qr-ways">
          <span>{t('contacts.add.or')}</span>
          <button type="button" onClick={() => setScanning(!scanning)} data-testid="add-scan">
            {scanning ? t('contacts.add.stopScan') : t('contacts.add.scan')}
          </button>
          <button type="button" onClick={() => picture.current?.click()} data-testid="add-picture-button">{t('add.qr-choose')}</button>
          <input ref={picture} type="file" accept="image/*" class="visually-hidden" aria-label={t('add.qr-picture')} tabIndex={-1}
            onChange={(e) => void choosePicture(e.currentTarget.files?.[0])} data-testid="add-picture" />
        </div>
        {scanning && (
          <div class="camera">
            <video ref={video} muted playsInline aria-label={t('contacts.add.cameraLabel')} />
            <p>{t('contacts.add.scanning')}</p>
          </div>
        )}
        {learned && (
          <div class="learned" role="status" data-testid="add-learned">
            <h3>{t(`add.learn.${learned}-title`)}</h3>
            <p>{t(`add.learn.${learned}-body`)}</p>
          </div>
        )}
        <MessageNote note={message} testId="add-message" />
        <div class="actions">
          <button class="primary" type="submit" disabled={busy} data-testid="add-submit">
            {learned ? t('contacts.add.continue') : t('contacts.add.submit')}
          </button>
        </div>
      </form>
    </Sheet>
  );
}
