// One scanner dialog's camera across its openings: the delayed start, the
// error texts, and what a close does to a start still under way.

export const SCANNER_START_DELAY_MS = 150;
export const SCANNER_REOPEN_DELAY_MS = 100;
export const SCANNER_ELEMENT_ID = "qr-reader";
export const SCANNER_ELEMENT_MISSING = "Scanner element not found";

/** A started camera scanner; `stop` ends its frames and its camera tracks. */
export type RunningScanner = { readonly stop: () => void };

/** Starts the camera on the element; each decoded text goes to `onText`. */
export type StartScanner = (element: HTMLElement, onText: (text: string) => void) => Promise<RunningScanner>;

export type ScanView = { readonly starting: boolean; readonly error: string | null };
export const IDLE_VIEW: ScanView = { starting: false, error: null };

/** The text shown for a failed camera start, chosen by the error's message. */
export function cameraErrorText(error: unknown): string {
  const message = typeof error === "object" && error !== null && "message" in error && typeof error.message === "string" ? error.message : "";
  const text = message === "" ? "Failed to start camera" : message;
  if (text.includes("Permission")) return "Camera permission denied. Please allow camera access.";
  if (text.includes("NotFound") || text.includes("Requested device not found")) return "No camera found. Please use a device with a camera.";
  return text;
}

export type ScanSessionDeps = {
  readonly element: () => HTMLElement | null;
  readonly startScanner: StartScanner;
  readonly show: (view: ScanView) => void;
  /** The one text of this opening; the dialog closes after it. */
  readonly deliver: (text: string) => void;
  readonly setTimer?: (run: () => void, ms: number) => unknown;
  readonly clearTimer?: (timer: unknown) => void;
};

export type ScanSession = { readonly open: () => void; readonly close: () => void };

/**
 * Every opening gets a number; a close moves it on, so a camera that comes up
 * after its dialog was closed is stopped at once and its texts are dropped.
 */
export function createScanSession(deps: ScanSessionDeps): ScanSession {
  const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = deps.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let opening = 0;
  let underWay = false;
  let timer: unknown = null;
  let running: RunningScanner | null = null;

  const stopQuietly = (scanner: RunningScanner) => {
    try {
      scanner.stop();
    } catch {
      // Stopping a camera that is already gone is no failure.
    }
  };

  const close = () => {
    opening++;
    underWay = false;
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (running !== null) stopQuietly(running);
    running = null;
    deps.show(IDLE_VIEW);
  };

  const start = async (mine: number) => {
    timer = null;
    const current = () => mine === opening;
    const element = deps.element();
    if (element === null) {
      underWay = false;
      deps.show({ starting: false, error: SCANNER_ELEMENT_MISSING });
      return;
    }
    try {
      const scanner = await deps.startScanner(element, (text) => {
        if (!current()) return;
        close();
        deps.deliver(text);
      });
      if (current()) running = scanner;
      else stopQuietly(scanner);
      if (current()) deps.show(IDLE_VIEW);
    } catch (error) {
      if (current()) deps.show({ starting: false, error: cameraErrorText(error) });
    } finally {
      if (current()) underWay = false;
    }
  };

  const open = () => {
    if (underWay) return;
    underWay = true;
    const mine = ++opening;
    deps.show({ starting: true, error: null });
    timer = setTimer(() => void start(mine), SCANNER_START_DELAY_MS);
  };

  return { open, close };
}
