// A photo in full size over the whole window: "Close" and Escape close it, Tab stays inside, the
// page behind does not scroll while it is open, and the focus goes back to the photo's bubble.
// The full image is asked of the kernel when the viewer opens and let go when it closes.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { useModalFocus } from '../widgets/modal_focus';
import { useObjectUrl } from './object_url';
import { readPhotoView } from './photo_records';

// The page's own scrolling stops while a full-window layer is open, and comes back as it was.
function useScrollLock() {
  useLayoutEffect(() => {
    const targets = [document.documentElement, document.body];
    const before = targets.map((el) => el.style.overflow);
    for (const el of targets) el.style.overflow = 'hidden';
    return () => targets.forEach((el, i) => (el.style.overflow = before[i]));
  }, []);
}

export function PhotoViewer({ t, peer, msgId, photoView, onClose }: {
  t: Translate; peer: string; msgId: string; photoView(peer: string, msgId: string): Promise<unknown>; onClose(): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const keepFocus = useModalFocus(box, { initial: '[data-testid="photo-viewer-close"]', onEscape: onClose });
  useScrollLock();
  const [full, setFull] = useState<Uint8Array | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    void photoView(peer, msgId).then((answer) => {
      if (!live) return;
      const view = readPhotoView(answer);
      if (view) setFull(view.full);
      else setFailed(true);
    }, () => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [peer, msgId]);
  const url = useObjectUrl(full);
  const title = t('photo.viewer');
  return (
    <div class="photo-viewer" role="dialog" aria-modal="true" aria-label={title} ref={box} onKeyDown={keepFocus} data-testid="photo-viewer">
      <div class="photo-viewer-bar">
        <h2 class="visually-hidden">{title}</h2>
        <button type="button" onClick={onClose} data-testid="photo-viewer-close">{t('photo.close')}</button>
      </div>
      <div class="photo-viewer-image">
        {failed || url === 'unshowable' ? (
          <p role="alert" data-testid="photo-viewer-failed">{t('photo.cannotShow')}</p>
        ) : url ? (
          <img src={url} alt={t('photo.bubble')} data-testid="photo-viewer-image" />
        ) : (
          <span class="photo-loading" aria-hidden="true" />
        )}
      </div>
    </div>
  );
}
