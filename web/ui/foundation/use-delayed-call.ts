import { useCallback, useEffect, useMemo, useRef } from "react";

export type DelayedCall<A extends unknown[]> = {
  /** Restarts the wait; when it passes, runs once with the latest arguments. */
  readonly call: (...args: A) => void;
  /** Drops a waiting call. */
  readonly cancel: () => void;
};

/**
 * A trailing-edge delayed call, for waiting until the user stops typing. A call
 * still waiting when the component goes away still runs.
 */
export function useDelayedCall<A extends unknown[]>(run: (...args: A) => void, ms: number): DelayedCall<A> {
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const call = useCallback(
    (...args: A) => {
      cancel();
      timer.current = setTimeout(() => {
        timer.current = null;
        latest.current(...args);
      }, ms);
    },
    [cancel, ms],
  );
  return useMemo(() => ({ call, cancel }), [call, cancel]);
}
