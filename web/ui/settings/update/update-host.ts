// What the update check needs from where the interface runs: the desktop
// host's signed updater and restart, or the mobile shell's live updater. The
// hook takes this as a value so tests put in fakes.
import { isDesktopHost, isMobileShell, MOBILE_SHELL_GLOBAL } from "../../foundation/host.ts";
import { fetchUpdateManifest, type UpdateManifest } from "./manifest.ts";

/** One event of the host's download: content length first, then chunk lengths, then the end. */
export type UpdateEvent =
  | { readonly event: "Started"; readonly data?: { readonly contentLength?: number | null } }
  | { readonly event: "Progress"; readonly data: { readonly chunkLength: number } }
  | { readonly event: "Finished"; readonly data?: unknown };

/** A newer package the host offers; the host keeps the package's address and signature. */
export type DesktopUpdate = {
  readonly version: string;
  readonly currentVersion?: string;
  readonly date?: string;
  readonly body?: string | null;
  /** Downloads, verifies and starts the installer; where that ends the host, it never returns. */
  downloadAndInstall(onEvent: (event: UpdateEvent) => void): Promise<unknown>;
};

export type DesktopUpdater = {
  check(): Promise<DesktopUpdate | null>;
  relaunch(): Promise<unknown>;
};

export type LiveBundle = { readonly version: string };

/** The mobile shell's live updater, reduced to the three steps the check uses. */
export type LiveUpdater = {
  current(): Promise<LiveBundle>;
  download(bundle: { readonly url: string; readonly version: string }): Promise<LiveBundle>;
  use(bundle: LiveBundle): Promise<void>;
};

export type MobileUpdater = {
  fetchManifest(): Promise<UpdateManifest>;
  live: LiveUpdater;
};

export type UpdateHost = {
  /** The desktop host's updater, or null outside the desktop host. */
  desktop(): DesktopUpdater | null;
  /** The mobile shell's updater, or null outside the shell. */
  mobile(): MobileUpdater | null;
};

type HostGlobal = {
  updater?: { check(): Promise<DesktopUpdate | null> };
  process?: { relaunch(): Promise<unknown> };
};
type ShellGlobal = { liveUpdater?: LiveUpdater };

const pageGlobal = (): Record<string, unknown> => (typeof window === "undefined" ? {} : (window as unknown as Record<string, unknown>));

function missing(what: string): never {
  throw new Error(`The host has no ${what}`);
}

/** The updaters of the page this runs in, looked up at each use. */
export const pageUpdateHost: UpdateHost = {
  desktop() {
    if (!isDesktopHost()) return null;
    const host = pageGlobal().__SORBEL__ as HostGlobal | undefined;
    return {
      check: () => (host?.updater ?? missing("updater")).check(),
      relaunch: () => (host?.process ?? missing("process control")).relaunch(),
    };
  },
  mobile() {
    if (!isMobileShell()) return null;
    const live = () => (pageGlobal()[MOBILE_SHELL_GLOBAL] as ShellGlobal).liveUpdater ?? missing("live updater");
    return {
      fetchManifest: () => fetchUpdateManifest(),
      live: {
        current: () => live().current(),
        download: (bundle) => live().download(bundle),
        use: (bundle) => live().use(bundle),
      },
    };
  },
};
