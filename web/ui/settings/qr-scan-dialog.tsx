// The camera scanner dialog: one decoded text per opening goes to `onScan`,
// and the dialog closes itself after it.
import { useEffect, useRef, useState } from "react";
import { Loader2, X } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import {
  IDLE_VIEW,
  SCANNER_ELEMENT_ID,
  SCANNER_REOPEN_DELAY_MS,
  createScanSession,
  type ScanSession,
  type ScanView,
  type StartScanner,
} from "./scan-session.ts";

export type QrScanDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onScan: (text: string) => void;
  /** The camera; the page's own by default, loaded with its decoder on first use. */
  readonly startScanner?: StartScanner;
};

const pageCamera: StartScanner = async (element, onText) => (await import("./camera-scanner.ts")).startCameraScanner(element, onText);

export function QrScanDialog({ open, onOpenChange, onScan, startScanner = pageCamera }: QrScanDialogProps) {
  const [view, setView] = useState<ScanView>(IDLE_VIEW);
  const area = useRef<HTMLDivElement>(null);
  const latest = useRef({ onOpenChange, onScan, startScanner });
  latest.current = { onOpenChange, onScan, startScanner };
  const session = useRef<ScanSession | null>(null);
  session.current ??= createScanSession({
    element: () => area.current,
    startScanner: (element, onText) => latest.current.startScanner(element, onText),
    show: setView,
    deliver: (text) => {
      latest.current.onScan(text);
      latest.current.onOpenChange(false);
    },
  });
  const reopen = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    const current = session.current!;
    if (open) current.open();
    else current.close();
  }, [open]);
  useEffect(
    () => () => {
      clearTimeout(reopen.current);
      session.current?.close();
    },
    [],
  );

  const tryAgain = () => {
    setView({ starting: true, error: null });
    latest.current.onOpenChange(false);
    clearTimeout(reopen.current);
    reopen.current = setTimeout(() => latest.current.onOpenChange(true), SCANNER_REOPEN_DELAY_MS);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent showCloseButton={false} className="grid gap-4 sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Scan QR Code</DialogTitle>
          <DialogDescription>Point your camera at a Sorbel sync QR code to sync your data.</DialogDescription>
        </DialogHeader>
        <div className="relative aspect-square w-full overflow-hidden rounded-lg bg-muted">
          <div id={SCANNER_ELEMENT_ID} ref={area} className="size-full" />
          <div aria-hidden className="pointer-events-none absolute inset-[15%] rounded-md border-2 border-white/80" />
          {view.starting && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-muted text-sm text-muted-foreground">
              <Loader2 className="size-8 animate-spin" />
              <span>Starting camera...</span>
            </div>
          )}
          {view.error !== null && (
            <div role="alert" className="absolute inset-0 flex flex-col items-center justify-center gap-3 bg-muted p-6 text-center">
              <p className="text-sm text-destructive">{view.error}</p>
              <Button variant="outline" size="sm" onClick={tryAgain}>
                Try Again
              </Button>
            </div>
          )}
        </div>
        <Button variant="outline" className="w-full" onClick={() => onOpenChange(false)}>
          <X />
          Cancel
        </Button>
      </DialogContent>
    </Dialog>
  );
}
