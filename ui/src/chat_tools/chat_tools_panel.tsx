// The chat tools (a button in the chat header): a menu of tools for this chat, each opening in
// place with a way back. Every tool reads the interface preferences the frame holds and writes
// through the kernel; after a write the frame reads them again.
import { useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import { BlockSection } from './block_section';
import { type ChatToolsTextKey, toolsText } from './chat_tools_texts';
import { ColourSection } from './colour_section';
import { GroupsSection } from './groups_section';

type Tool = 'colour' | 'groups' | 'block';
const TOOLS: ReadonlyArray<readonly [Tool, ChatToolsTextKey]> = [['colour', 'colour'], ['groups', 'groups'], ['block', 'block']];

export interface ToolProps {
  kernel: KernelFacade;
  language: string;
  peer: string;
  name: string;
  prefs: unknown;
  nameOf(id: string): string;
  // Writes one change; true when the kernel kept it (the frame then reads the preferences again).
  write(op: Record<string, unknown>): Promise<boolean>;
}

export function ChatToolsPanel({ kernel, t, language, peer, name, nameOf, prefs, prefsReadable, onPrefsChanged, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; peer: string; name: string; nameOf(id: string): string; prefs: unknown; prefsReadable: boolean;
  onPrefsChanged(): Promise<void>; onClose(): void;
}) {
  const [tool, setTool] = useState<Tool | null>(null);
  const text = (key: ChatToolsTextKey, values?: Record<string, string | number>) => toolsText(language, key, values);
  const write = async (op: Record<string, unknown>) => {
    const answer = (await kernel.uiPrefsOp(op).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return false;
    await onPrefsChanged();
    return true;
  };
  const props: ToolProps = { kernel, language, peer, name, nameOf, prefs, write };
  const label = tool ? TOOLS.find(([id]) => id === tool)?.[1] : null;

  return (
    <Sheet title={label ? text(label) : text('title')} closeLabel={t('sheet.close')} onClose={onClose} testId="chat-tools">
      {tool === null ? (
        <ul class="tool-menu" role="list">
          {TOOLS.map(([id, key]) => (
            <li key={id}><button class="link" onClick={() => setTool(id)} data-testid={`tool-${id}`}>{text(key)}</button></li>
          ))}
        </ul>
      ) : (
        <>
          <button class="link" onClick={() => setTool(null)} data-testid="tool-back">{text('back')}</button>
          {!prefsReadable ? (
            <p class="error" role="alert" data-testid="tool-unreadable">{text('unreadable', { what: text(label ?? 'title').toLowerCase() })}</p>
          ) : tool === 'colour' ? <ColourSection {...props} /> : tool === 'groups' ? <GroupsSection {...props} /> : <BlockSection {...props} />}
        </>
      )}
    </Sheet>
  );
}
