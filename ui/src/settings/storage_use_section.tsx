// Storage use: what each chat takes on this device (message texts and photos), largest first,
// as sizes and as percentages that add up to 100, counted when the section opens: the texts by
// the kernel in one pass, the photos from each chat's photo listing.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { bytesOf, type ChatUse, largestRemainder, MAX_CHATS, photoBytesByChat, sizeText, type UseTab } from './storage_use_rules';
import { storageUseText } from './storage_use_texts';

export function StorageUseSection({ kernel, language, nameOf }: { kernel: KernelFacade; language: string; nameOf(id: string): string }) {
  const text = (key: Parameters<typeof storageUseText>[1]) => storageUseText(language, key);
  const [uses, setUses] = useState<ChatUse[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [tab, setTab] = useState<UseTab>('all');

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const answer = await kernel.storageUse();
        const texts = (Array.isArray(answer) ? answer : []).flatMap((raw) => {
          const r = raw as { peer?: unknown; textBytes?: unknown } | null;
          return r && typeof r.peer === 'string' && typeof r.textBytes === 'number' && Number.isSafeInteger(r.textBytes) && r.textBytes >= 0
            ? [{ peer: r.peer, text: r.textBytes }] : [];
        });
        if (!live) return;
        const images = await photoBytesByChat(texts.map((u) => u.peer), (peer) => kernel.photos(peer));
        const found = texts.map((u) => ({ ...u, images: images.get(u.peer) ?? 0 }));
        if (live) setUses(found);
      } catch {
        if (live) setFailed(true);
      }
    })();
    return () => {
      live = false;
    };
  }, [kernel]);

  if (failed) return <p class="error" role="alert">{text('failed')}</p>;
  if (!uses) return <p role="status">{text('reading')}</p>;
  const shown = uses.filter((u) => bytesOf(u, tab) > 0).sort((a, b) => bytesOf(b, tab) - bytesOf(a, tab) || a.peer.localeCompare(b.peer)).slice(0, MAX_CHATS);
  const percents = largestRemainder(shown.map((u) => bytesOf(u, tab)));
  const total = shown.reduce((sum, u) => sum + bytesOf(u, tab), 0);
  return (
    <div data-testid="storage-use">
      <p>{text('local')}</p>
      <div class="tabs" role="group" aria-label={text('kind')}>
        {(['all', 'images', 'files'] as const).map((id) => (
          <button key={id} aria-pressed={tab === id} onClick={() => setTab(id)}>{text(`tab-${id}`)}</button>
        ))}
      </div>
      <p data-testid="storage-total">{text('total')}: {sizeText(total, language)}</p>
      {shown.length === 0 ? <p>{text('nothing')}</p> : (
        <table class="storage-use">
          <tbody>
            {shown.map((u, i) => (
              <tr key={u.peer} data-testid="storage-row">
                <th scope="row">{nameOf(u.peer)}</th>
                <td>{sizeText(bytesOf(u, tab), language)}</td>
                <td>{percents[i]} %</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
