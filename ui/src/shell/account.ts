// The own account as the kernel reports it, read defensively.

export interface Account {
  id: string;
  link: string;
  name: string;
  createdAt: number | null;
}

export function readAccount(value: unknown): Account | null {
  if (typeof value !== 'object' || value === null) return null;
  const a = value as Record<string, unknown>;
  if (typeof a.id !== 'string' || a.id === '') return null;
  return {
    id: a.id,
    link: typeof a.link === 'string' ? a.link : '',
    name: typeof a.name === 'string' ? a.name : '',
    createdAt: typeof a.createdAt === 'number' && Number.isFinite(a.createdAt) ? a.createdAt : null,
  };
}
