import { describe, expect, it } from 'vitest';
import { bucketSizes, readPreferences } from '../src/settings/preferences';

describe('the preference view', () => {
  it('takes the kernel defaults for what is missing or malformed', () => {
    expect(readPreferences(null)).toEqual({ notifications: true, notifyDetail: 'none', cover: true, sound: false, disappearDefaultMs: 86_400_000, settingsFrozen: false });
    expect(readPreferences({ notifications: false, notifyDetail: 'everything', cover: 0, sound: 'yes', disappearDefaultMs: -5, settingsFrozen: true }))
      .toEqual({ notifications: false, notifyDetail: 'none', cover: true, sound: false, disappearDefaultMs: 86_400_000, settingsFrozen: true });
    expect(readPreferences({ notifyDetail: 'full', sound: true }).notifyDetail).toBe('full');
    expect(readPreferences({ disappearDefaultMs: 0 }).disappearDefaultMs).toBe(0);
    expect(readPreferences({ disappearDefaultMs: 1.5 }).disappearDefaultMs).toBe(86_400_000);
  });

  it('writes the padding sizes in bytes below 1024, else in KB', () => {
    expect(bucketSizes([256, 1024, 4096, 16384, 32768])).toBe('256 B · 1 KB · 4 KB · 16 KB · 32 KB');
    expect(bucketSizes([1000, 'x', -1, 1536])).toBe('1000 B · 2 KB');
    expect(bucketSizes(null)).toBe('');
  });
});
