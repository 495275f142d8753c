// The update check's state machine as a pure function. Checks are numbered:
// only the latest check's answer counts, and only while that check is still
// showing, so a slow answer can neither hide a newer one nor put an offer back
// over a running download. Progress only moves while downloading, never past 100.
import type { UpdateManifest } from "./manifest.ts";
import type { DesktopUpdate } from "./update-host.ts";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "error";

/** What `install` acts on: the host's update handle or the shell's manifest. */
export type UpdateOffer = { readonly kind: "desktop"; readonly update: DesktopUpdate } | { readonly kind: "mobile"; readonly manifest: UpdateManifest };

export type UpdateState = {
  readonly status: UpdateStatus;
  readonly version?: string;
  readonly notes?: string;
  readonly progress: number;
  readonly error?: string;
  readonly offer?: UpdateOffer;
  /** The number of the latest check that ran. */
  readonly latestCheck: number;
};

export type UpdateAction =
  | { readonly type: "check-started"; readonly check: number }
  | { readonly type: "check-found"; readonly check: number; readonly version: string; readonly notes?: string; readonly offer: UpdateOffer }
  | { readonly type: "check-none"; readonly check: number }
  | { readonly type: "check-failed"; readonly check: number; readonly message: string }
  | { readonly type: "install-started" }
  | { readonly type: "install-progress"; readonly percent: number }
  | { readonly type: "install-done" }
  | { readonly type: "install-failed"; readonly message: string }
  | { readonly type: "dismissed" };

export const initialUpdateState: UpdateState = { status: "idle", progress: 0, latestCheck: 0 };

/** Whether a check may start now: never over a download or a pending restart. */
export function canCheck(state: UpdateState): boolean {
  return state.status !== "downloading" && state.status !== "ready";
}

const answers = (state: UpdateState, check: number) => state.status === "checking" && check === state.latestCheck;

/** The next state; the same object when the action changes nothing, so nothing re-renders. */
export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case "check-started":
      if (!canCheck(state)) return state;
      return { ...state, status: "checking", error: undefined, latestCheck: action.check };
    case "check-found":
      if (!answers(state, action.check)) return state;
      return { ...state, status: "available", version: action.version, notes: action.notes, offer: action.offer };
    case "check-none":
      if (!answers(state, action.check)) return state;
      return { ...state, status: "idle" };
    case "check-failed":
      if (!answers(state, action.check)) return state;
      return { ...state, status: "error", error: action.message };
    case "install-started":
      if (state.status !== "available" || !state.offer) return state;
      return { ...state, status: "downloading", progress: 0 };
    case "install-progress": {
      if (state.status !== "downloading") return state;
      const progress = Math.min(100, Math.max(0, action.percent));
      return progress === state.progress ? state : { ...state, progress };
    }
    case "install-done":
      if (state.status !== "downloading") return state;
      return { ...state, status: "ready", progress: 100 };
    case "install-failed":
      if (state.status !== "downloading" && state.status !== "ready") return state;
      return { ...state, status: "error", error: action.message };
    case "dismissed":
      // A running download or restart is not the user's to hide: a check would start over it.
      if (!canCheck(state)) return state;
      return { ...state, status: "idle" };
  }
}
