// Writing to a group: one text area and "Send". Enter sends, Shift+Enter starts a new line, and
// an input method's Enter only ends its composition.
import { useRef, useState } from 'preact/hooks';
import { failure, MessageNote, noNote } from '../widgets/message_note';
import type { ActionResult } from './group_client';
import { MAX_TEXT } from './group_rows';
import { sendFromField } from './group_send';
import { groupText } from './group_texts';

export function GroupComposer({ language, sendFailed, onSend }: {
  language: string; sendFailed: boolean; onSend(text: string): Promise<ActionResult>;
}) {
  const [text, setText] = useState('');
  const [tooLong, setTooLong] = useState(false);
  // What the field holds this moment, for the answer that comes back after an await.
  const latest = useRef('');
  const field = {
    value: () => latest.current,
    set: (value: string) => {
      latest.current = value;
      setText(value);
    },
  };

  const send = async () => {
    setTooLong((await sendFromField(field, onSend)) === 'too-long');
  };

  const note = tooLong ? failure(groupText(language, 'too-long')) : sendFailed ? failure(groupText(language, 'send-failed')) : noNote;
  return (
    <form class="composer" onSubmit={(e) => (e.preventDefault(), void send())}>
      <textarea rows={1} maxLength={MAX_TEXT} value={text} aria-label={groupText(language, 'placeholder')} placeholder={groupText(language, 'placeholder')}
        autocomplete="off" autocorrect="off" spellcheck={false} data-testid="group-composer"
        onInput={(e) => {
          field.set(e.currentTarget.value);
          setTooLong(false);
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.shiftKey || e.isComposing || e.keyCode === 229) return;
          e.preventDefault();
          void send();
        }} />
      <span class="composer-buttons">
        <button class="primary" type="submit" disabled={text.trim() === ''} data-testid="group-send">{groupText(language, 'send')}</button>
      </span>
      <MessageNote note={note} testId="group-composer-note" />
    </form>
  );
}
