// The update check behind the banner: a check 3 s after start and every hour
// inside the desktop host or the mobile shell, the offer, the download with its
// progress, and the restart. State lives in a ref read synchronously by
// `check` and `install`, mirrored into React state for rendering.
import { useCallback, useEffect, useRef, useState } from "react";
import { pageUpdateHost, type DesktopUpdate, type MobileUpdater, type UpdateEvent, type UpdateHost } from "./update-host.ts";
import { initialUpdateState, updateReducer, type UpdateAction, type UpdateState, type UpdateStatus } from "./update-state.ts";
import { bundleVersion, isNewerVersion } from "./version.ts";

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;
export const FIRST_UPDATE_CHECK_MS = 3000;

export type UpdateViewModel = {
  readonly status: UpdateStatus;
  readonly version?: string;
  readonly notes?: string;
  readonly progress: number;
  readonly error?: string;
  check(): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
};

/** An error's message for the view model: the host rejects with plain texts. */
export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}

/** Follows the host's download events and reports each whole percentage. */
export function progressFollower(report: (percent: number) => void): (event: UpdateEvent) => void {
  let total = 0;
  let downloaded = 0;
  return (event) => {
    switch (event.event) {
      case "Started":
        total = event.data?.contentLength ?? 0;
        break;
      case "Progress":
        downloaded += event.data.chunkLength;
        if (total > 0) report(Math.round((downloaded / total) * 100));
        break;
      case "Finished":
        report(100);
        break;
    }
  };
}

function checkDesktop(update: DesktopUpdate | null, check: number): UpdateAction {
  if (!update) return { type: "check-none", check };
  const notes = update.body ? update.body : undefined;
  return { type: "check-found", check, version: update.version, notes, offer: { kind: "desktop", update } };
}

async function checkMobile(mobile: MobileUpdater, check: number): Promise<UpdateAction> {
  const manifest = await mobile.fetchManifest();
  const current = bundleVersion((await mobile.live.current()).version);
  if (!isNewerVersion(current, manifest.version)) return { type: "check-none", check };
  return { type: "check-found", check, version: manifest.version, offer: { kind: "mobile", manifest } };
}

export function useUpdateChecker(host: UpdateHost = pageUpdateHost): UpdateViewModel {
  const stateRef = useRef<UpdateState>(initialUpdateState);
  const [state, setState] = useState<UpdateState>(initialUpdateState);
  const checks = useRef(0);

  const apply = useCallback((action: UpdateAction) => {
    const next = updateReducer(stateRef.current, action);
    if (next === stateRef.current) return;
    stateRef.current = next;
    setState(next);
  }, []);

  const check = useCallback(async () => {
    if (stateRef.current.status === "downloading" || stateRef.current.status === "ready") return;
    const number = ++checks.current;
    apply({ type: "check-started", check: number });
    try {
      const desktop = host.desktop();
      const mobile = desktop ? null : host.mobile();
      if (desktop) apply(await checkDesktop(await desktop.check(), number));
      else if (mobile) apply(await checkMobile(mobile, number));
      else apply({ type: "check-none", check: number });
    } catch (error) {
      apply({ type: "check-failed", check: number, message: errorMessage(error, "Update check failed") });
    }
  }, [apply, host]);

  const install = useCallback(async () => {
    const { status, offer } = stateRef.current;
    if (status !== "available" || !offer) return;
    apply({ type: "install-started" });
    const report = (percent: number) => apply({ type: "install-progress", percent });
    try {
      if (offer.kind === "desktop") {
        await offer.update.downloadAndInstall(progressFollower(report));
        apply({ type: "install-done" });
        await (host.desktop() ?? missingHost()).relaunch();
      } else {
        const live = (host.mobile() ?? missingHost()).live;
        const bundle = await live.download({ url: offer.manifest.url, version: offer.manifest.version });
        apply({ type: "install-done" });
        await live.use(bundle);
      }
    } catch (error) {
      apply({ type: "install-failed", message: errorMessage(error, "Update install failed") });
    }
  }, [apply, host]);

  const dismiss = useCallback(() => apply({ type: "dismissed" }), [apply]);

  // The timers call whichever `check` is current when they fire.
  const latestCheck = useRef(check);
  latestCheck.current = check;
  useEffect(() => {
    if (!host.desktop() && !host.mobile()) return;
    const first = setTimeout(() => void latestCheck.current(), FIRST_UPDATE_CHECK_MS);
    const hourly = setInterval(() => void latestCheck.current(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(hourly);
    };
  }, [host]);

  return {
    status: state.status,
    version: state.version,
    notes: state.notes,
    progress: state.progress,
    error: state.error,
    check,
    install,
    dismiss,
  };
}

function missingHost(): never {
  throw new Error("Update install failed");
}
