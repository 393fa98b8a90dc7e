// Comparing the safety number with a contact: the 60 digits and their QR code; the other
// screen's number typed in or its QR code scanned; "the numbers match" said outright; and, while
// a mismatch holds the chat, the ways out of it. Every answer comes from the kernel.
import { useEffect, useRef, useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import { messageKey, SAFETY_MESSAGES } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { failure, MessageNote, type Note, noNote, progress } from '../widgets/message_note';
import { QrCode } from '../widgets/qr_code';
import type { ContactSymbols } from '../chats/contact_view';
import { SymbolPictures } from '../chats/symbols_bar';
import { Sheet } from '../widgets/sheet';
import { useQrCamera } from '../widgets/use_qr_camera';

export const SAFETY_QR_PREFIX = 'nodra-safety:';
const FRAME_EVERY_MS = 250;
const SCAN_LIMIT_MS = 20_000;

interface SafetyView {
  groups: string[];
  qr: string;
  verified: boolean;
  keyChanged: boolean;
  mismatchHeld: boolean;
}

export function readSafety(v: unknown): SafetyView | null {
  const o = v as Record<string, unknown> | null;
  if (!o || typeof o !== 'object' || !Array.isArray(o.groups)) return null;
  const groups = o.groups.filter((g): g is string => typeof g === 'string' && /^\d+$/.test(g));
  if (groups.length === 0) return null;
  return { groups, qr: typeof o.qr === 'string' ? o.qr : '', verified: o.verified === true, keyChanged: o.keyChanged === true, mismatchHeld: o.mismatchHeld === true };
}

// The kernel's refusal in the reader's words: one of the safety sentences, else the general text.
export const safetyFailure = (t: Translate, e: unknown) => {
  const key = messageKey(SAFETY_MESSAGES, e instanceof Error ? e.message : '');
  return t(key ?? 'security.safety.failed');
};

export function SafetyNumberSheet({ kernel, t, peer, name, symbols = null, onClose }: {
  kernel: KernelFacade; t: Translate; peer: string; name: string; symbols?: ContactSymbols | null; onClose(): void;
}) {
  const [view, setView] = useState<SafetyView | null>(null);
  const [note, setNote] = useState<Note>(progress(t('security.calculating')));
  const [typed, setTyped] = useState('');
  const [scanning, setScanning] = useState(false);
  const [busy, setBusy] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const hasCamera = typeof navigator !== 'undefined' && !!navigator.mediaDevices?.getUserMedia;

  const load = () =>
    kernel.safetyNumber(peer).then((v) => {
      const read = readSafety(v);
      setView(read);
      if (!read) setNote(failure(t('security.safety.failed')));
      return read;
    }, (e) => {
      setView(null);
      setNote(failure(safetyFailure(t, e)));
      return null;
    });

  useEffect(() => {
    void load().then((read) => read && setNote(noNote));
  }, [peer]);

  const run = async (work: () => Promise<unknown>, success: string | null) => {
    setBusy(true);
    try {
      await work();
      await load();
      setNote(success ? progress(success) : noNote);
    } catch (e) {
      await load();
      setNote(failure(safetyFailure(t, e)));
    } finally {
      setBusy(false);
    }
  };
  const compare = (text: string | null) => run(() => kernel.verifySafety(peer, text), t('security.verified', { name }));

  useQrCamera(video, scanning, FRAME_EVERY_MS, SCAN_LIMIT_MS, {
    onText: (text) => {
      if (!text.trim().startsWith(SAFETY_QR_PREFIX)) return false;
      setScanning(false);
      void compare(text.trim());
      return true;
    },
    onFail: () => {
      setScanning(false);
      setNote(failure(t('security.camera-fail')));
    },
    onTimeout: () => {
      setScanning(false);
      setNote(failure(t('security.no-qr')));
    },
  });

  return (
    <Sheet title={t('security.title', { name })} closeLabel={t('sheet.close')} onClose={onClose} testId="safety-sheet">
      {view?.keyChanged && (
        <div class="keywarn" role="note" data-testid="safety-keywarn">
          <strong>{t('security.key-changed-title')}</strong>
          <p>{t('security.key-changed', { name })}</p>
        </div>
      )}
      <p>{t('security.intro', { name })}</p>
      {view && (
        <>
          <p class="label">{t('security.digits-label')}</p>
          <p class="mono safety-digits" data-testid="safety-digits">{view.groups.join(' ')}</p>
          {view.qr !== '' && <div class="qr"><QrCode text={view.qr} label={t('security.qr-label')} testId="safety-qr" /></div>}
          <p data-testid="safety-status"><strong>{t(view.verified ? 'security.status-verified' : 'security.status-unverified')}</strong></p>
          {symbols && (
            <p class="safety-symbols" data-testid="safety-symbols">
              <SymbolPictures t={t} symbols={symbols} />{' '}
              {view.verified ? t('symbols.check.matched') : view.mismatchHeld ? t('symbols.check.mismatch') : t('symbols.check.unchecked', { name })}
            </p>
          )}
          <form class="safety-compare" onSubmit={(e) => (e.preventDefault(), typed.trim() !== '' && void compare(typed))}>
            <label>
              {t('security.number-label')}
              <input value={typed} onInput={(e) => setTyped(e.currentTarget.value)} placeholder={t('security.number-placeholder')}
                inputMode="numeric" autoComplete="off" data-testid="safety-typed" />
            </label>
            <div class="actions">
              <button type="submit" disabled={busy || typed.trim() === ''} data-testid="safety-compare">{t('security.text.enter-number')}</button>
              <button type="button" disabled={busy} onClick={() => void compare(null)} data-testid="safety-match">{t('security.text.numbers-match')}</button>
              {hasCamera ? (
                <button type="button" onClick={() => setScanning(!scanning)} data-testid="safety-scan">{t('security.scan-qr')}</button>
              ) : (
                <p class="hint">{t(inDesktopShell() ? 'security.no-camera-desktop' : 'security.no-camera')}</p>
              )}
            </div>
          </form>
          {scanning && (
            <div class="camera">
              <video ref={video} muted playsInline />
              <p>{t('security.scanning')}</p>
            </div>
          )}
          {view.mismatchHeld && (
            <div class="actions" data-testid="safety-hold">
              <button disabled={busy} onClick={() => void compare(null)}>{t('security.hold.checked')}</button>
              <button disabled={busy} onClick={() => void run(() => kernel.ackKeyChange(peer), null)} data-testid="safety-anyway">{t('security.hold.anyway')}</button>
              <button disabled={busy} onClick={() => void run(() => kernel.restartCompare(peer), null)}>{t('security.hold.restart')}</button>
            </div>
          )}
          {view.verified && (
            <button class="link" disabled={busy} onClick={() => void run(() => kernel.unverify(peer), null)} data-testid="safety-unverify">
              {t('security.remove-verification')}
            </button>
          )}
        </>
      )}
      <MessageNote note={note} testId="safety-note" />
    </Sheet>
  );
}
