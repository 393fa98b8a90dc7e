// How every chat tool applies a change: a refusal found before asking the kernel is shown in the
// tool's words; otherwise the new value is written, and a write the kernel did not keep says
// "the change did not go through".
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { type ChatToolsTextKey, toolsText } from './chat_tools_texts';

export function useToolChange(language: string, write: ToolProps['write']) {
  const [note, setNote] = useState('');
  // `op` turns the accepted change into the preference operation that stores it.
  const apply = async <T extends object>(change: T | { refused: ChatToolsTextKey }, op: (accepted: T) => Record<string, unknown>) => {
    if ('refused' in change) {
      setNote(toolsText(language, change.refused));
      return false;
    }
    setNote('');
    const kept = await write(op(change));
    if (!kept) setNote(toolsText(language, 'failed'));
    return kept;
  };
  return { note, setNote, apply };
}
