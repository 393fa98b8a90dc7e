// The photos kept for the open chat and the kernel's last photo note for it: read when the chat
// opens and again whenever the kernel reports a change (a photo kept or removed), never on a
// keystroke or a tick. Only the newest reading counts, and unchanged records stay the same
// objects, so their bubbles are not drawn or loaded again.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { keepUnchangedPhotos, type PhotoRecord, readPhotoRecords } from './photo_records';

export interface ChatPhotos {
  records: PhotoRecord[];
  note: string | null;
}

export function useChatPhotos(kernel: Pick<KernelFacade, 'photos' | 'photoNote' | 'onChanged'>, peer: string): ChatPhotos {
  const [photos, setPhotos] = useState<ChatPhotos>({ records: [], note: null });
  const held = useRef<PhotoRecord[]>([]);
  useEffect(() => {
    let live = true;
    let reading = 0;
    held.current = [];
    const read = () => {
      const mine = ++reading;
      void Promise.all([
        kernel.photos(peer).catch(() => null),
        kernel.photoNote(peer).catch(() => null),
      ]).then(([list, note]) => {
        if (!live || mine !== reading) return;
        // A listing that failed keeps what is shown.
        const records = list === null ? held.current : keepUnchangedPhotos(held.current, readPhotoRecords(list));
        held.current = records;
        setPhotos({ records, note: typeof note === 'string' && note.trim() !== '' ? note : null });
      });
    };
    read();
    const off = kernel.onChanged(read);
    return () => {
      live = false;
      off();
    };
  }, [kernel, peer]);
  return photos;
}
