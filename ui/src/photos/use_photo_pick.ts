// The composer's photo pick for one chat, as a hook: the state to draw and the three things a
// person can do with it. A pick answered after the chat was left is dropped with it.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { NO_PICK, type PhotoKernel, PhotoPick, type PickedFile, type PickState } from './photo_pick';

export interface PhotoPickView {
  state: PickState;
  pick(file: PickedFile): void;
  send(): void;
  cancel(): void;
}

export function usePhotoPick(kernel: PhotoKernel, peer: string): PhotoPickView {
  const [state, setState] = useState<PickState>(NO_PICK);
  const pick = useMemo(() => new PhotoPick(kernel, peer, setState), [kernel, peer]);
  useEffect(() => {
    setState(pick.current());
    return () => pick.dispose();
  }, [pick]);
  return useMemo(() => ({
    state,
    pick: (file: PickedFile) => void pick.pick(file),
    send: () => void pick.send(),
    cancel: () => pick.cancel(),
  }), [state, pick]);
}
