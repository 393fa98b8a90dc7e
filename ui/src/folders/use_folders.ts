// The chat folders the frame shows: read at opening, whenever the kernel reports a change (a
// contact removed takes its filing with it), and after the user changes them.
import { useCallback, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { useKernelRead } from '../kernel/use_kernel_read';
import { type FolderListing, NO_FOLDERS, readFolderListing } from './folder_listing';

export function useFolders(kernel: KernelFacade) {
  const [listing, setListing] = useState<FolderListing>(NO_FOLDERS);
  const [readable, setReadable] = useState(true);
  const reload = useKernelRead(
    useCallback(() => kernel.listFolders(), [kernel]),
    (raw) => (setListing(readFolderListing(raw)), setReadable(true)),
    () => setReadable(false),
    (reread) => kernel.onChanged(reread),
  );
  return { listing, readable, reload };
}
