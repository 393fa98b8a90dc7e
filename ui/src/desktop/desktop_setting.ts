// The desktop shell serves the interface from one of two asset origins: its own scheme on
// "localhost", or "http" on the "localhost" host named after that scheme (the WebView2 form).
// Those origins, and nothing else, mean the page runs inside the shell.
import { SHELL_SCHEME } from '../startup/script_address_policy';

interface PageAddress {
  protocol: string;
  host: string;
  username?: string;
  password?: string;
}

export function isDesktopOrigin(page: PageAddress): boolean {
  if (page.username || page.password) return false;
  if (page.protocol === `${SHELL_SCHEME}:`) return page.host === 'localhost';
  if (page.protocol === 'http:') return page.host === `${SHELL_SCHEME}.localhost`;
  return false;
}

// The origin written out by hand: a custom scheme's origin reads "null" in some engines.
export function pageOriginOf(page: PageAddress): string {
  return `${page.protocol}//${page.host}`;
}

// Whether this page runs inside the desktop shell; texts that name "this browser" or "this
// computer" choose their variant by it.
export function inDesktopShell(): boolean {
  return typeof window !== 'undefined' && isDesktopOrigin(window.location);
}
