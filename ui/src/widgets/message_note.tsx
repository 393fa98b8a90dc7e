// The line under a form: a failure is an alert, said at once; progress and success are a status,
// said politely. Both regions are always there, as screen readers want live regions to be.
export interface Note {
  text: string;
  error: boolean;
}

export const noNote: Note = { text: '', error: false };
export const failure = (text: string): Note => ({ text, error: true });
export const progress = (text: string): Note => ({ text, error: false });

export function MessageNote({ note, testId }: { note: Note; testId?: string }) {
  return (
    <div class="message" data-testid={testId}>
      <p role="alert">{note.error ? note.text : ''}</p>
      <p role="status">{note.error ? '' : note.text}</p>
    </div>
  );
}
