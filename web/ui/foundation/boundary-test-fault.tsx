// Test builds only: a boundary of the requested kind fails on request, so that
// browser tests see each fallback where it stands without the screens knowing.
// While `window.__SORBEL_TEST_THROW__` is "page" every page-level boundary's
// content fails, while it is "root" the outermost one's; a "sorbel-test-throw"
// event makes mounted boundaries read it again. The release build leaves this out.
import { use, useSyncExternalStore } from "react";

export type BoundaryKind = "page" | "root";
type TestWindow = { __SORBEL_TEST_THROW__?: string };

export const TEST_THROW_EVENT = "sorbel-test-throw";

const subscribe = (changed: () => void) => {
  window.addEventListener(TEST_THROW_EVENT, changed);
  return () => window.removeEventListener(TEST_THROW_EVENT, changed);
};

export function BoundaryTestFault({ kind }: { readonly kind: BoundaryKind }) {
  const requested = useSyncExternalStore(subscribe, () => (window as unknown as TestWindow).__SORBEL_TEST_THROW__ === kind);
  // Thrown on every render while requested: React renders a failed update once more before it gives up.
  if (requested) throw new Error(`the ${kind} boundary failed on the test's request`);
  return null;
}

// While `window.__SORBEL_TEST_SUSPEND__` is true (read again on a
// "sorbel-test-suspend" event) the screen's content waits as on data not yet
// there, through an update that is not deferred: what stays on show around it
// is what the browser tests look at.
type SuspendWindow = { __SORBEL_TEST_SUSPEND__?: boolean };
export const TEST_SUSPEND_EVENT = "sorbel-test-suspend";

let held: { readonly promise: Promise<void>; readonly release: () => void } | null = null;

const subscribeSuspend = (changed: () => void) => {
  const onEvent = () => {
    if ((window as unknown as SuspendWindow).__SORBEL_TEST_SUSPEND__ !== true && held !== null) {
      held.release();
      held = null;
    }
    changed();
  };
  window.addEventListener(TEST_SUSPEND_EVENT, onEvent);
  return () => window.removeEventListener(TEST_SUSPEND_EVENT, onEvent);
};

export function ScreenTestSuspend() {
  const requested = useSyncExternalStore(subscribeSuspend, () => (window as unknown as SuspendWindow).__SORBEL_TEST_SUSPEND__ === true);
  if (requested) {
    if (held === null) {
      let release = () => {};
      const promise = new Promise<void>((resolve) => (release = resolve));
      held = { promise, release };
    }
    use(held.promise);
  }
  return null;
}
