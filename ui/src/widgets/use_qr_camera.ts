// The camera looking for a QR code: a frame every `everyMs` until `onText` takes a text (it
// answers true), the time limit passes, or the scan is stopped; the camera is let go at once then.
import { type RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { readQr } from '../sheets/qr_reader';

export interface QrCameraHandlers {
  onText(text: string): boolean;
  // The DOMException name of a camera that could not be started ("NotAllowedError", …).
  onFail(name: string): void;
  onTimeout?(): void;
}

export function useQrCamera(video: RefObject<HTMLVideoElement>, active: boolean, everyMs: number, limitMs: number | null, handlers: QrCameraHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    if (!active) return;
    let live = true;
    let stream: MediaStream | null = null;
    let timer = 0;
    const started = Date.now();
    void (async () => {
      try {
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
      } catch (e) {
        if (live) latest.current.onFail(e instanceof DOMException ? e.name : '');
        return;
      }
      if (!live || !video.current) return;
      video.current.srcObject = stream;
      await video.current.play().catch(() => {});
      const look = async () => {
        if (!live || !video.current) return;
        const text = await readQr(video.current).catch(() => null);
        if (!live) return;
        if (text !== null && latest.current.onText(text)) return;
        if (limitMs !== null && Date.now() - started >= limitMs) {
          latest.current.onTimeout?.();
          return;
        }
        timer = window.setTimeout(look, everyMs);
      };
      void look();
    })();
    return () => {
      live = false;
      window.clearTimeout(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, [active]);
}
