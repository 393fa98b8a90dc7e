// This chat's bubble colour: the eight palette entries, each shown in its own colours with the
// contrast of its text.
import { useState } from 'preact/hooks';
import { CHAT_COLOURS, type ChatColourId, contrastRatio, readChatColours } from '../chats/chat_colours';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';

export function ColourSection({ language, peer, prefs, write }: ToolProps) {
  const [failed, setFailed] = useState(false);
  const colours = readChatColours(prefs);
  const current = colours.get(peer) ?? 'guld';
  const decimal = (n: number) => (language === 'da' ? n.toFixed(2).replace('.', ',') : n.toFixed(2));
  const choose = async (id: ChatColourId) => {
    setFailed(false);
    const byChat = Object.fromEntries([...colours, [peer, id]]);
    if (!(await write({ kind: 'chatColors', chatColors: { byChat } }))) setFailed(true);
  };
  return (
    <div class="tool-section" data-testid="colour-section">
      <div class="colour-choices" role="group" aria-label={toolsText(language, 'colour')}>
        {(Object.keys(CHAT_COLOURS) as ChatColourId[]).map((id) => {
          const { bubble, text } = CHAT_COLOURS[id];
          return (
            <button key={id} type="button" class="colour-choice" aria-pressed={current === id} style={{ background: bubble, color: text }}
              onClick={() => void choose(id)} data-testid={`colour-${id}`}>
              {id} <small>{toolsText(language, 'colour-contrast', { ratio: decimal(contrastRatio(bubble, text)) })}</small>
            </button>
          );
        })}
      </div>
      {failed && <p class="error" role="alert">{toolsText(language, 'failed')}</p>}
    </div>
  );
}
