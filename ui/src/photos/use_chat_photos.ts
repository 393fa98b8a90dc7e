// The photos kept for the open chat and the kernel's last photo note for it: read when the chat
// opens and again whenever the kernel reports a change (a photo kept or removed), never on a
// keystroke or a tick. One reading runs at a time (a burst of changes costs one more, not one
// each), and unchanged records stay the same objects, so their bubbles are not drawn or loaded
// again.
import { useEffect, useRef, useState } from 'preact/hooks';
import { coalescedRead } from '../kernel/coalesced_read';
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
    held.current = [];
    const reads = coalescedRead(() =>
      Promise.all([
        kernel.photos(peer).catch(() => null),
        kernel.photoNote(peer).catch(() => null),
      ]).then(([list, note]) => {
        if (!live) return;
        // A listing that failed keeps what is shown.
        const records = list === null ? held.current : keepUnchangedPhotos(held.current, readPhotoRecords(list));
        held.current = records;
        setPhotos({ records, note: typeof note === 'string' && note.trim() !== '' ? note : null });
      }));
    reads.ask();
    const off = kernel.onChanged(() => reads.ask());
    return () => {
      live = false;
      reads.stop();
      off();
    };
  }, [kernel, peer]);
  return photos;
}
