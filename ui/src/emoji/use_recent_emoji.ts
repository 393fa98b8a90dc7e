// The recent and favourite emoji of the strip under the composer: read when the chat opens and
// again after each use or favourite toggle the kernel kept.
import { useCallback, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { useKernelRead } from '../kernel/use_kernel_read';
import { NO_EMOJI, type RecentEmoji, readRecentEmoji } from './recent_emoji';

export function useRecentEmoji(kernel: KernelFacade) {
  const [emoji, setEmoji] = useState<RecentEmoji>(NO_EMOJI);
  // An unreadable answer keeps what the strip shows.
  const reload = useKernelRead(useCallback(() => kernel.getEmoji(), [kernel]), (raw) => setEmoji(readRecentEmoji(raw)), () => {});
  // A use that is not kept (an emoji the kernel does not count, a failed save) changes nothing on
  // screen: the not-saved notice already tells of a failed save.
  const change = useCallback(async (op: { kind: 'use' | 'favorite'; emoji: string }) => {
    const answer = (await kernel.emojiOp(op).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok === true) await reload();
    return answer?.ok === true;
  }, [kernel, reload]);
  return {
    emoji,
    used: (e: string) => change({ kind: 'use', emoji: e }),
    toggleFavorite: (e: string) => change({ kind: 'favorite', emoji: e }),
  };
}
