// A failure told to the user: the translated text as an alert, and the kernel's own words, when
// they could not be translated, as a detail marked as English.
import type { ErrorText } from '../i18n/kernel_errors';

export function ErrorNote({ error, testId }: { error: ErrorText | null; testId?: string }) {
  return (
    <p class="message" role="alert" data-testid={testId}>
      {error?.text}
      {error?.detail && <> <span class="detail" lang="en">({error.detail})</span></>}
    </p>
  );
}
