// The kernel's preference view as the settings read it: anything missing or malformed takes the
// kernel's own default.

export interface Preferences {
  notifications: boolean;
  notifyDetail: 'none' | 'sender' | 'full';
  cover: boolean;
  sound: boolean;
  // The disappearing-messages timer a new chat starts with; 0 is off.
  disappearDefaultMs: number;
  settingsFrozen: boolean;
}

export const DEFAULT_NEW_CHAT_TIMER_MS = 86_400_000;

export function readPreferences(value: unknown): Preferences {
  const p = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const detail = p.notifyDetail === 'sender' || p.notifyDetail === 'full' ? p.notifyDetail : 'none';
  return {
    notifications: p.notifications !== false,
    notifyDetail: detail,
    cover: p.cover !== false,
    sound: p.sound === true,
    disappearDefaultMs: typeof p.disappearDefaultMs === 'number' && Number.isSafeInteger(p.disappearDefaultMs) && p.disappearDefaultMs >= 0
      ? p.disappearDefaultMs : DEFAULT_NEW_CHAT_TIMER_MS,
    settingsFrozen: p.settingsFrozen === true,
  };
}

// "Sizes: 256 B · 1 KB · 4 KB …": below 1024 in bytes, else in whole KB.
export function bucketSizes(buckets: unknown): string {
  const list = Array.isArray(buckets) ? buckets.filter((b): b is number => typeof b === 'number' && Number.isFinite(b) && b > 0) : [];
  return list.map((b) => (b < 1024 ? `${b} B` : `${Math.round(b / 1024)} KB`)).join(' · ');
}
