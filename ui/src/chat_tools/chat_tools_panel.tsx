// The chat tools (a button in the chat header): a menu of tools for this chat, each opening in
// place with a way back. Every tool reads the interface preferences the frame holds and writes
// through the kernel; after a write the frame reads them again.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import type { ComponentType } from 'preact';
import type { Message } from '../thread/message_view';
import { BackdropSection } from './backdrop_section';
import { BlockSection } from './block_section';
import { type ChatToolsTextKey, toolsText } from './chat_tools_texts';
import { ChecklistSection } from './checklist_section';
import { ColourSection } from './colour_section';
import { ContactNoteSection } from './contact_note_section';
import { GroupsSection } from './groups_section';
import { LabelsSection } from './labels_section';
import { LinksSection } from './links_section';
import { MarkedDaySection } from './marked_day_section';
import { ReadingListSection } from './reading_list_section';
import { ReplyLaterSection } from './reply_later_section';
import { SoundSection } from './sound_section';
import type { FolderListing } from '../folders/folder_listing';
import { FolderSection } from '../folders/folder_section';

// The two sub-panels first, then this chat's sections, each under its title.
const TOOLS: ReadonlyArray<readonly [ChatToolsTextKey, ComponentType<ToolProps>]> = [
  ['colour', ColourSection], ['sound', SoundSection], ['note', ContactNoteSection], ['links', LinksSection], ['reading', ReadingListSection], ['later', ReplyLaterSection],
  ['folder', FolderSection], ['labels', LabelsSection], ['groups', GroupsSection], ['checklist', ChecklistSection], ['marked-day', MarkedDaySection],
  ['backdrop', BackdropSection], ['block', BlockSection],
];

export interface ToolProps {
  kernel: KernelFacade;
  language: string;
  peer: string;
  name: string;
  prefs: unknown;
  // The chat's messages the thread holds (its links are found there).
  messages: readonly Message[];
  nameOf(id: string): string;
  openLink(href: string): void;
  // Opens a chat at one of its messages (the panel closes).
  openMessage(peer: string, messageId: string): void;
  // Writes one change; true when the kernel kept it (the frame then reads the preferences again).
  write(op: Record<string, unknown>): Promise<boolean>;
  // The chat folders, kept apart from the preferences.
  folders: FolderListing;
  foldersReadable: boolean;
  reloadFolders(): Promise<void>;
}

export function ChatToolsPanel({
  kernel, t, language, peer, name, nameOf, prefs, prefsReadable, folders, messages, openLink, openMessage, onPrefsChanged, onClose,
}: {
  kernel: KernelFacade; t: Translate; language: string; peer: string; name: string; nameOf(id: string): string; prefs: unknown; prefsReadable: boolean;
  folders: { listing: FolderListing; readable: boolean; reload(): Promise<void> };
  messages: readonly Message[]; openLink(href: string): void; openMessage(peer: string, messageId: string): void; onPrefsChanged(): Promise<void>; onClose(): void;
}) {
  const [tool, setTool] = useState<ChatToolsTextKey | null>(null);
  // The button that opened a tool is gone once the tool shows: the focus goes to the way back.
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (tool) back.current?.focus();
  }, [tool]);
  const text = (key: ChatToolsTextKey, values?: Record<string, string | number>) => toolsText(language, key, values);
  const write = async (op: Record<string, unknown>) => {
    const answer = (await kernel.uiPrefsOp(op).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok !== true) return false;
    await onPrefsChanged();
    return true;
  };
  const props: ToolProps = {
    kernel, language, peer, name, nameOf, prefs, messages, openLink, write,
    folders: folders.listing, foldersReadable: folders.readable, reloadFolders: folders.reload,
    openMessage: (chat, id) => (onClose(), openMessage(chat, id)),
  };
  const Section = tool ? TOOLS.find(([id]) => id === tool)?.[1] ?? null : null;

  return (
    <Sheet title={tool ? text(tool) : text('title')} closeLabel={t('sheet.close')} onClose={onClose} testId="chat-tools">
      {tool === null ? (
        <ul class="tool-menu" role="list">
          {TOOLS.map(([id]) => (
            <li key={id}><button class="link" onClick={() => setTool(id)} data-testid={`tool-${id}`}>{text(id)}</button></li>
          ))}
        </ul>
      ) : (
        <>
          <button class="link" ref={back} onClick={() => setTool(null)} data-testid="tool-back">{text('back')}</button>
          {!prefsReadable && tool !== 'links' && tool !== 'note' && tool !== 'folder' ? (
            <p class="error" role="alert" data-testid="tool-unreadable">{text('unreadable', { what: text(tool).toLowerCase() })}</p>
          ) : Section && <Section {...props} />}
        </>
      )}
    </Sheet>
  );
}
