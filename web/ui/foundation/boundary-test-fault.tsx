// Test builds only: a boundary of the requested kind fails on request, so that
// browser tests see each fallback where it stands without the screens knowing.
// While `window.__SORBEL_TEST_THROW__` is "page" every page-level boundary's
// content fails, while it is "root" the outermost one's; a "sorbel-test-throw"
// event makes mounted boundaries read it again. The release build leaves this out.
import { useSyncExternalStore } from "react";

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
