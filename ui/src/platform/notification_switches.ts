// The notification switches for all chats, kept on this device under "notif:all": whether
// notifications make a sound (on unless turned off) and whether only mentions notify.
export const ALL_CHATS_KEY = 'notif:all';

export interface NotificationSwitches {
  sound: boolean;
  mentionsOnly: boolean;
}

export function readSwitches(stored: string | null): NotificationSwitches {
  try {
    const v = stored === null ? null : (JSON.parse(stored) as Record<string, unknown> | null);
    return { sound: v?.sound !== false, mentionsOnly: v?.mentionsOnly === true };
  } catch {
    return { sound: true, mentionsOnly: false };
  }
}

export function switchesNow(storage: Pick<Storage, 'getItem'>): NotificationSwitches {
  try {
    return readSwitches(storage.getItem(ALL_CHATS_KEY));
  } catch {
    return readSwitches(null);
  }
}
