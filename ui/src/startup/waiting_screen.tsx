// Shown while another tab holds this profile's kernel; this tab opens by itself when it closes.
import { Mark } from '../brand/mark';

export const WAITING_HEADING = 'kestrix is open in another tab';
export const WAITING_TEXT = 'Close the other tab and kestrix opens here by itself.';

export function WaitingScreen() {
  return (
    <main class="waiting" data-testid="waiting-screen" aria-live="polite">
      <Mark />
      <h1>{WAITING_HEADING}</h1>
      <p>{WAITING_TEXT}</p>
    </main>
  );
}
