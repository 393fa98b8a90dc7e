// The user's own groups of contacts, kept only on this device; choosing one narrows the chat list
// to its members.
export interface ContactGroup {
  id: string;
  name: string;
  members: ReadonlySet<string>;
}

export function readContactGroups(prefs: unknown): ContactGroup[] {
  const groups = (prefs as { contactGroups?: { groups?: unknown } } | null)?.contactGroups?.groups;
  if (!Array.isArray(groups)) return [];
  return groups.flatMap((g) => {
    const r = g as { id?: unknown; name?: unknown; members?: unknown } | null;
    if (!r || typeof r.id !== 'string' || typeof r.name !== 'string' || r.name.trim() === '') return [];
    const members = Array.isArray(r.members) ? r.members.filter((m): m is string => typeof m === 'string').map((m) => m.toLowerCase()) : [];
    return [{ id: r.id, name: r.name.trim(), members: new Set(members) }];
  });
}
