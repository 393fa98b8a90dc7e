// The composer's photo parts: the "Add a photo" button with its hidden file input, and the photo
// to send (the kernel's re-encoding of it) with "Send photo" and "Cancel". Refusals are said in
// one alert line that is always there, as screen readers want live regions to be.
import { useRef } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { useObjectUrl } from './object_url';
import { photoErrorText } from './photo_texts';
import type { PhotoPickView } from './use_photo_pick';

export const PHOTO_TYPES = 'image/jpeg,image/png';

// The first file a drop or a paste carries; a paste only when it is an image (else it is text).
export function droppedFile(data: DataTransfer | null, imagesOnly: boolean): File | null {
  const files = data?.files;
  if (!files) return null;
  for (const file of Array.from(files)) if (!imagesOnly || file.type.startsWith('image/')) return file;
  return null;
}

export function PhotoAttach({ t, photo }: { t: Translate; photo: PhotoPickView }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" class="link" onClick={() => input.current?.click()} data-testid="photo-attach">{t('photo.attach')}</button>
      <input ref={input} type="file" accept={PHOTO_TYPES} hidden tabIndex={-1} aria-hidden="true" data-testid="photo-input"
        onChange={(e) => {
          const el = e.currentTarget;
          const file = el.files?.[0];
          // Emptied, so picking the same file again is a new pick.
          el.value = '';
          if (file) photo.pick(file);
        }} />
    </>
  );
}

export function PhotoCompose({ t, photo }: { t: Translate; photo: PhotoPickView }) {
  const { state } = photo;
  const preview = state.kind === 'preview' ? state : null;
  const url = useObjectUrl(preview ? preview.preview.full : null);
  const error = state.kind === 'reading' ? null : state.error;
  return (
    <div class="photo-compose">
      {state.kind === 'reading' && <p role="status" class="hint" data-testid="photo-reading">{t('photo.preparing')}</p>}
      {preview && (
        <div class="photo-preview" role="group" aria-labelledby="photo-preview-title" data-testid="photo-preview">
          <p id="photo-preview-title" class="photo-preview-title">{t('photo.preview')}</p>
          {typeof url === 'string' && url !== 'unshowable' && (
            <img src={url} alt={t('photo.preview')} width={preview.preview.width || undefined} height={preview.preview.height || undefined}
              data-testid="photo-preview-image" />
          )}
          {preview.preview.smaller && <p class="hint" data-testid="photo-smaller">{t('photo.smaller')}</p>}
          <span class="photo-preview-buttons">
            <button type="button" class="primary" aria-busy={preview.sending} aria-disabled={preview.sending}
              onClick={() => !preview.sending && photo.send()} data-testid="photo-send">
              {t('photo.send')}
            </button>
            <button type="button" class="link" onClick={() => photo.cancel()} data-testid="photo-cancel">{t('photo.cancel')}</button>
            <span role="status" data-testid="photo-sending">{preview.sending ? t('msg.sending') : ''}</span>
          </span>
        </div>
      )}
      <p role="alert" class="error" data-testid="photo-error">{error ? photoErrorText(t, error) : ''}</p>
    </div>
  );
}
