// This chat's background: a preset, dimmed in steps of 5 %, made the default for all chats, or
// reset to that default. A choice that leaves the thread's own text too faint says so.
import type { ToolProps } from './chat_tools_panel';
import { useToolChange } from './use_tool_change';
import { toolsText } from './chat_tools_texts';
import {
  type Backdrop, type BackdropChange, backdropCss, backdropOf, BACKDROPS, type BackdropId, type Backdrops, DIM_STEP, MAX_DIM, readBackdrops,
  resetChatBackdrop, setChatBackdrop, tooLittleContrast, useAsDefault,
} from './backdrop_rules';

export function BackdropSection({ language, peer, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const all = readBackdrops(prefs);
  const current = backdropOf(all, peer);
  const own = peer in all.byChat;

  const change = useToolChange(language, write);
  const apply = (c: BackdropChange) => change.apply(c, (c: { store: Backdrops }) => ({ kind: 'chatBackdrop', chatBackdrop: c.store }));
  const choose = (b: Backdrop) => void apply(setChatBackdrop(all, peer, b));

  return (
    <div class="tool-section" data-testid="backdrop-section">
      <div class="backdrop-choices" role="group" aria-label={text('backdrop')}>
        {(Object.keys(BACKDROPS) as BackdropId[]).map((id) => (
          <button key={id} type="button" class="backdrop-choice" aria-pressed={current.preset === id} style={{ background: backdropCss({ preset: id, dim: current.dim }) }}
            onClick={() => choose({ preset: id, dim: current.dim })} data-testid={`backdrop-${id}`}><span class="swatch-name">{id}</span></button>
        ))}
      </div>
      <div class="row-actions" role="group" aria-label={text('backdrop-dim', { dim: current.dim })}>
        <button disabled={current.dim === 0} onClick={() => choose({ ...current, dim: current.dim - DIM_STEP })}>{text('backdrop-less')}</button>
        <span data-testid="backdrop-dim">{text('backdrop-dim', { dim: current.dim })}</span>
        <button disabled={current.dim >= MAX_DIM} onClick={() => choose({ ...current, dim: current.dim + DIM_STEP })}>{text('backdrop-more')}</button>
      </div>
      {tooLittleContrast(current) && <p class="hint" role="note" data-testid="backdrop-contrast">{text('backdrop-contrast')}</p>}
      <span class="row-actions">
        <button onClick={() => void apply(useAsDefault(all, peer))}>{text('backdrop-default')}</button>
        {own && <button onClick={() => void apply(resetChatBackdrop(all, peer))} data-testid="backdrop-reset">{text('backdrop-reset')}</button>}
      </span>
      <p class="error" role="status">{change.note}</p>
    </div>
  );
}
