// Picking a photo to send: the file is read (1 byte to 25 MiB), a format the kernel would refuse
// is refused at once, and the kernel's re-encoder makes the preview, inside its own sandboxed
// worker: the page never hands a picked file to the browser's image decoder, only the JPEG the
// kernel wrote. "Send photo" gives the kernel the original bytes, so what is sent is re-encoded
// by the same rules as the preview, from the file itself.
//
// Only the newest pick counts: a file still being read, a preview still being made, or a send
// still under way when another photo is picked (or the preview cancelled) has its answer ignored.
import { bytesOf, photoKind } from './photo_kind';
import { knownPhotoSentence, PHOTO_FORMAT, PHOTO_NOT_ADDED, PHOTO_UNREADABLE } from './photo_texts';

export const MAX_PHOTO_FILE = 26_214_400;

// A File or Blob as the pick reads it.
export interface PickedFile {
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface PhotoKernel {
  photoPreview(bytes: Uint8Array): Promise<unknown>;
  sendPhoto(peer: string, bytes: Uint8Array): Promise<unknown>;
}

export interface PhotoPreview {
  // The kernel's full-size JPEG, as it would be sent.
  full: Uint8Array;
  width: number;
  height: number;
  // The kernel will send the smaller version.
  smaller: boolean;
}

// `error` is an English sentence (the kernel's, or the photo screens' own) to be shown translated.
export type PickState =
  | { kind: 'none'; error: string | null }
  | { kind: 'reading' }
  | { kind: 'preview'; preview: PhotoPreview; sending: boolean; error: string | null };

export const NO_PICK: PickState = { kind: 'none', error: null };

const dimension = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : 0);

function readPreview(answer: unknown): PhotoPreview | string {
  const a = answer as Record<string, unknown> | null;
  if (!a || typeof a !== 'object') return PHOTO_UNREADABLE;
  if (a.ok !== true) return knownPhotoSentence(a.text, PHOTO_UNREADABLE);
  const full = bytesOf(a.full);
  // Only a JPEG of our own encoder is ever shown; anything else is not a preview.
  if (!full || photoKind(full) !== 'jpeg') return PHOTO_UNREADABLE;
  return { full, width: dimension(a.fullW), height: dimension(a.fullH), smaller: a.smaller === true };
}

export class PhotoPick {
  private state: PickState = NO_PICK;
  // Moves on with every pick and cancel: an answer for an older one is dropped.
  private generation = 0;
  private original: Uint8Array | null = null;
  private disposed = false;

  constructor(
    private readonly kernel: PhotoKernel,
    private readonly peer: string,
    private readonly changed: (state: PickState) => void,
  ) {}

  current(): PickState {
    return this.state;
  }

  async pick(file: PickedFile): Promise<void> {
    const mine = ++this.generation;
    this.original = null;
    this.set({ kind: 'reading' });
    const refuse = (error: string) => {
      if (mine === this.generation) this.set({ kind: 'none', error });
    };
    if (!(file.size >= 1 && file.size <= MAX_PHOTO_FILE)) return refuse(PHOTO_UNREADABLE);
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      return refuse(PHOTO_UNREADABLE);
    }
    if (mine !== this.generation) return;
    // The size a file claims and the bytes it gives need not agree.
    if (bytes.length < 1 || bytes.length > MAX_PHOTO_FILE) return refuse(PHOTO_UNREADABLE);
    if (photoKind(bytes) === 'foreign') return refuse(PHOTO_FORMAT);
    let preview: PhotoPreview | string;
    try {
      preview = readPreview(await this.kernel.photoPreview(bytes));
    } catch (e) {
      preview = knownPhotoSentence(e instanceof Error ? e.message : null, PHOTO_UNREADABLE);
    }
    if (mine !== this.generation) return;
    if (typeof preview === 'string') return refuse(preview);
    this.original = bytes;
    this.set({ kind: 'preview', preview, sending: false, error: null });
  }

  async send(): Promise<void> {
    const state = this.state;
    const bytes = this.original;
    if (state.kind !== 'preview' || state.sending || !bytes) return;
    const mine = this.generation;
    this.set({ ...state, sending: true, error: null });
    let error: string | null;
    try {
      const answer = (await this.kernel.sendPhoto(this.peer, bytes)) as Record<string, unknown> | null;
      error = answer?.ok === true ? null : knownPhotoSentence(answer?.text, PHOTO_NOT_ADDED);
    } catch (e) {
      error = knownPhotoSentence(e instanceof Error ? e.message : null, PHOTO_NOT_ADDED);
    }
    if (mine !== this.generation) return;
    if (error === null) {
      this.original = null;
      this.set(NO_PICK);
    } else this.set({ ...state, sending: false, error });
  }

  cancel(): void {
    this.generation += 1;
    this.original = null;
    this.set(NO_PICK);
  }

  // The chat was left: whatever is under way is dropped, and nothing is told any more.
  dispose(): void {
    this.generation += 1;
    this.original = null;
    this.disposed = true;
  }

  private set(state: PickState) {
    if (this.disposed) return;
    this.state = state;
    this.changed(state);
  }
}
