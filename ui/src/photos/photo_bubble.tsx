// A photo in the thread: "Photo" with its thumbnail, on my side or the contact's, at its time.
// Activating it opens the photo in full size. The thumbnail is the kernel's own re-encoding,
// loaded once per photo and shown only when its bytes are JPEG or PNG.
import { memo } from 'preact/compat';
import { useEffect, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import { timeLeft } from '../thread/time_left';
import { HourglassIcon } from '../widgets/icons';
import { useObjectUrl } from './object_url';
import { type PhotoRecord, readPhotoView } from './photo_records';

export interface PhotoBubbleContext {
  t: Translate;
  language: string;
  name: string;
  contactId: string;
  photoView(peer: string, msgId: string): Promise<unknown>;
  onOpen(photo: PhotoRecord): void;
}

// Drawn again only when its record (kept the same object while unchanged), its clock or the
// context changes; the thumbnail is loaded again only for another photo.
export const PhotoBubble = memo(PhotoBubbleDrawn);

function PhotoBubbleDrawn({ photo, now, ctx }: { photo: PhotoRecord; now: number; ctx: PhotoBubbleContext }) {
  const { t, language } = ctx;
  const [thumb, setThumb] = useState<Uint8Array | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    setThumb(null);
    setFailed(false);
    void ctx.photoView(ctx.contactId, photo.msgId).then((answer) => {
      if (!live) return;
      const view = readPhotoView(answer);
      // The full image stays with the kernel until the viewer asks for it.
      if (view) setThumb(view.thumb);
      else setFailed(true);
    }, () => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [ctx.contactId, photo.msgId, photo.rid]);
  const url = useObjectUrl(thumb);
  const label = t('photo.bubble');
  return (
    <li id={`photo-${photo.rid}`} class={`bubble photo ${photo.own ? 'out' : 'in'}`} data-testid="photo-bubble">
      <span class="visually-hidden">{photo.own ? t('chats.hit-you') : `${ctx.name}:`}</span>
      {/* Focused first (not every browser focuses a clicked button), so the viewer gives it back. */}
      <button type="button" class="photo-open" onClick={(e) => (e.currentTarget.focus(), ctx.onOpen(photo))} data-testid="photo-open">
        {failed || url === 'unshowable' ? (
          <span class="photo-missing" data-testid="photo-missing">{t('photo.cannotShow')}</span>
        ) : url ? (
          <img src={url} alt="" class="photo-thumb" data-testid="photo-thumb" />
        ) : (
          <span class="photo-loading" aria-hidden="true" />
        )}
        <span class="photo-label">{label}</span>
      </button>
      <span class="meta">
        {photo.expiresAt !== null && (
          <span class="expires" title={t('chats.expires-sr', { when: `${formatDate(language, photo.expiresAt)} ${formatTime(photo.expiresAt)}` })}>
            <HourglassIcon /> {timeLeft(language, photo.expiresAt, now)} ·{' '}
          </span>
        )}
        {formatTime(photo.at)}
      </span>
    </li>
  );
}
