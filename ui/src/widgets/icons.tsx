// The interface's own icons, drawn as SVG in the text colour. A symbol character would depend on
// the fonts of the machine, and on a fresh system several of them show as empty boxes.
const base = { width: '1em', height: '1em', viewBox: '0 0 16 16', 'aria-hidden': true, focusable: 'false', class: 'icon' } as const;

export function HourglassIcon() {
  return (
    <svg {...base}>
      <path d="M4 1.5h8M4 14.5h8M4.5 1.5c0 3.2 3.5 4.6 3.5 6.5S4.5 11.3 4.5 14.5M11.5 1.5c0 3.2-3.5 4.6-3.5 6.5s3.5 3.3 3.5 6.5"
        fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" />
      <path d="M6 13.2c.6-1.6 1.4-2.2 2-2.2s1.4.6 2 2.2z" fill="currentColor" />
    </svg>
  );
}

export function CheckIcon() {
  return (
    <svg {...base}>
      <path d="M2.5 8.5l3.5 3.5 7.5-8" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}

export function DiamondIcon() {
  return (
    <svg {...base}>
      <path d="M8 1.8L14.2 8 8 14.2 1.8 8z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round" />
    </svg>
  );
}

// A shield: the message was sealed end to end.
export function SealIcon() {
  return (
    <svg {...base}>
      <path d="M8 1.5l5.5 2v4.2c0 3.3-2.3 5.6-5.5 6.8C4.8 13.3 2.5 11 2.5 7.7V3.5z" fill="none" stroke="currentColor" stroke-width="1.4"
        stroke-linejoin="round" />
    </svg>
  );
}

export function ArrowUpIcon() {
  return (
    <svg {...base}>
      <path d="M8 13.5V2.8M3.5 7L8 2.5 12.5 7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}

// A five-pointed star, filled when the message carries one.
export function StarIcon({ filled }: { filled: boolean }) {
  return (
    <svg {...base}>
      <path d="M8 1.6l1.9 4 4.4.5-3.3 3 .9 4.3L8 11.2l-3.9 2.2.9-4.3-3.3-3 4.4-.5z" fill={filled ? 'currentColor' : 'none'}
        stroke="currentColor" stroke-width="1.3" stroke-linejoin="round" />
    </svg>
  );
}

// "Becomes": an abbreviation and the text it turns into.
export function ArrowRightIcon() {
  return (
    <svg {...base}>
      <path d="M2 8h11M9 4l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}
