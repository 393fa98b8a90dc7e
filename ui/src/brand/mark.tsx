// The kestrix mark: a kestrel's wing over a closed envelope line. `forging` animates it.
export function Mark({ size = 64, forging = false }: { size?: number; forging?: boolean }) {
  return (
    <svg class={`mark${forging ? ' forging' : ''}`} viewBox="0 0 64 64" width={size} height={size} aria-hidden="true">
      <path d="M8 40 L32 16 L56 40" fill="none" stroke="currentColor" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" />
      <path d="M16 48 H48" fill="none" stroke="currentColor" stroke-width="5" stroke-linecap="round" />
    </svg>
  );
}
