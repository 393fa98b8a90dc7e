// The shell announces a downloaded update with a window event carrying its version. Only the
// shell's own origins may be told about one, and only a plain version number is believed.
import { isDesktopOrigin, pageOriginOf } from './desktop_setting';

export const DESKTOP_UPDATE_EVENT = 'kestrix-desktop-update';
export const RESTART_PATH = '/desktop-update/restart';

const VERSION = /^[0-9]+(?:\.[0-9]+){1,3}$/;

export function readUpdateVersion(detail: unknown): string | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const version = (detail as Record<string, unknown>).version;
  return typeof version === 'string' && VERSION.test(version) ? version : null;
}

interface UpdateWindow {
  location: { protocol: string; host: string; username?: string; password?: string };
  addEventListener(type: string, fn: (e: Event) => void): void;
  removeEventListener(type: string, fn: (e: Event) => void): void;
}

// Calls `onVersion` for each honoured announcement; returns the way to stop listening.
export function watchDesktopUpdate(win: UpdateWindow, onVersion: (version: string) => void): () => void {
  if (!isDesktopOrigin(win.location)) return () => {};
  const listener = (e: Event) => {
    const version = readUpdateVersion((e as CustomEvent).detail);
    if (version !== null) onVersion(version);
  };
  win.addEventListener(DESKTOP_UPDATE_EVENT, listener);
  return () => win.removeEventListener(DESKTOP_UPDATE_EVENT, listener);
}

export function restartAddress(page: { protocol: string; host: string }): string {
  return pageOriginOf(page) + RESTART_PATH;
}
