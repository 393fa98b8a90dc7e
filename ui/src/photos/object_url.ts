// An object address for bytes a photo element shows: made only for JPEG or PNG bytes, and
// released as soon as the bytes are replaced or the element goes, so a thread scrolled through
// many photos does not keep every image it ever drew alive.
import { useEffect, useState } from 'preact/hooks';
import { shownType } from './photo_kind';

// The address for `bytes`, null while there are none, or 'unshowable' for bytes that are neither
// JPEG nor PNG.
export function useObjectUrl(bytes: Uint8Array | null): string | 'unshowable' | null {
  const [url, setUrl] = useState<string | 'unshowable' | null>(null);
  useEffect(() => {
    if (!bytes) return setUrl(null);
    const type = shownType(bytes);
    if (!type) return setUrl('unshowable');
    const made = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [bytes]);
  return url;
}
