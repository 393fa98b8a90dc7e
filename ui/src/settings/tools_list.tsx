// The personal tools, each with the place it is found, so none has to be discovered by chance.
import { toolsListText } from './tools_list_texts';

const TOOLS = ['chat-tools', 'search', 'keywords', 'shortcuts', 'writing', 'quiet', 'blocked'] as const;

export function ToolsList({ language }: { language: string }) {
  return (
    <dl class="tools-list" data-testid="tools-list">
      {TOOLS.map((tool) => (
        <div key={tool}>
          <dt>{toolsListText(language, `${tool}-name`)}</dt>
          <dd>{toolsListText(language, `${tool}-where`)}</dd>
        </div>
      ))}
    </dl>
  );
}
