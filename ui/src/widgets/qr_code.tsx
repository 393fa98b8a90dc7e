// A QR code drawn as one SVG path: error correction M, a quiet zone of four modules, in the
// colours that scan best on both light and dark screens.
import qrcode from 'qrcode-generator';

const QUIET = 4;
const LIGHT = '#f6f0e4';
const DARK = '#15110b';

export function qrModules(text: string): boolean[][] {
  const qr = qrcode(0, 'M');
  qr.addData(text, 'Byte');
  qr.make();
  const n = qr.getModuleCount();
  return Array.from({ length: n }, (_, r) => Array.from({ length: n }, (_, c) => qr.isDark(r, c)));
}

export function QrCode({ text, size = 232, label, testId }: { text: string; size?: number; label: string; testId?: string }) {
  const modules = qrModules(text);
  const span = modules.length + QUIET * 2;
  let path = '';
  modules.forEach((row, r) => row.forEach((dark, c) => {
    if (dark) path += `M${c + QUIET} ${r + QUIET}h1v1h-1z`;
  }));
  return (
    <svg width={size} height={size} viewBox={`0 0 ${span} ${span}`} role="img" aria-label={label} shape-rendering="crispEdges" data-testid={testId}>
      <rect width={span} height={span} fill={LIGHT} />
      <path d={path} fill={DARK} />
    </svg>
  );
}
