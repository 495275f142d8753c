// A store that fails to start would leave the window blank for good: an error
// reported before the owner has arrived (relay errors come only later) shows
// the compact card instead, its "Try Again" loading the page anew.
import { useEffect, useState, type ReactNode } from "react";
import type { Quenli } from "../../store/client/index.ts";
import { ErrorFallback } from "../foundation/error-boundary.tsx";

type StartingStore = Pick<Quenli, "appOwner" | "getError" | "subscribeError">;

export function StoreStartGuard({ store, children }: { readonly store: StartingStore; readonly children?: ReactNode }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let started = false;
    void store.appOwner.then(() => {
      started = true;
    });
    const check = () => {
      if (!started && store.getError() !== null) setFailed(true);
    };
    check();
    return store.subscribeError(check);
  }, [store]);
  if (!failed) return children;
  return <ErrorFallback level="feature" onRetry={() => window.location.reload()} />;
}
