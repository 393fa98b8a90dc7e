// Reading a QR code from a picture or a camera frame: the platform's barcode detector where it
// knows QR codes, else the QR decoder (loaded on first use) on the image scaled to at most 1000 px
// on its longer side, inverted images included.

const MAX_EDGE = 1000;

interface Detector {
  detect(source: CanvasImageSource): Promise<Array<{ rawValue: string }>>;
}

let detector: Promise<Detector | null> | null = null;

function platformDetector(): Promise<Detector | null> {
  detector ??= (async () => {
    const Barcode = (globalThis as { BarcodeDetector?: { new (o: object): Detector; getSupportedFormats(): Promise<string[]> } }).BarcodeDetector;
    if (!Barcode) return null;
    try {
      return (await Barcode.getSupportedFormats()).includes('qr_code') ? new Barcode({ formats: ['qr_code'] }) : null;
    } catch {
      return null;
    }
  })();
  return detector;
}

// The text of the first QR code in the image, or null.
export async function readQr(source: CanvasImageSource & { width?: number; height?: number; videoWidth?: number; videoHeight?: number }): Promise<string | null> {
  const platform = await platformDetector();
  if (platform) {
    try {
      const found = await platform.detect(source);
      if (found.length > 0) return found[0].rawValue;
    } catch {
      // Fall back to the decoder below.
    }
  }
  const width = source.videoWidth || source.width || 0;
  const height = source.videoHeight || source.height || 0;
  if (!width || !height) return null;
  const scale = Math.min(1, MAX_EDGE / Math.max(width, height));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.drawImage(source, 0, 0, w, h);
  const pixels = context.getImageData(0, 0, w, h);
  const { default: jsQR } = await import('jsqr');
  return jsQR(pixels.data, w, h, { inversionAttempts: 'attemptBoth' })?.data ?? null;
}
