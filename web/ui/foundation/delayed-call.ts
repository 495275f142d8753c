// Waiting for the user to stop typing: every call restarts the wait, and the
// function runs once, with the latest arguments, when the wait has passed. A
// call still waiting when its component goes away still runs, so nothing typed
// is lost; `flushPendingCalls` runs every waiting call at once (before a sheet
// closes, say).

import { useEffect, useRef, useState } from "react";

export type DelayedCall<A extends unknown[]> = {
  (...args: A): void;
  /** Runs the waiting call now; nothing when none waits. */
  flush(): void;
  /** Drops the waiting call. */
  cancel(): void;
  pending(): boolean;
};

const waiting = new Set<{ flush(): void }>();

/** Runs every delayed call of the page that is still waiting. */
export function flushPendingCalls(): void {
  for (const call of [...waiting]) call.flush();
}

export function createDelayedCall<A extends unknown[]>(fn: (...args: A) => void, ms: number): DelayedCall<A> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let latest: A | undefined;
  const stop = (): A | undefined => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    waiting.delete(entry);
    const args = latest;
    latest = undefined;
    return args;
  };
  const entry = {
    flush(): void {
      const args = stop();
      if (args !== undefined) fn(...args);
    },
  };
  const call = (...args: A): void => {
    if (timer !== undefined) clearTimeout(timer);
    latest = args;
    waiting.add(entry);
    timer = setTimeout(entry.flush, ms);
  };
  return Object.assign(call, { flush: entry.flush, cancel: () => void stop(), pending: () => timer !== undefined });
}

/** A delayed call that lives as long as the component and always runs the latest `fn`. */
export function useDelayedCall<A extends unknown[]>(fn: (...args: A) => void, ms: number): DelayedCall<A> {
  const latestFn = useRef(fn);
  useEffect(() => {
    latestFn.current = fn;
  });
  const [call] = useState(() => createDelayedCall<A>((...args) => latestFn.current(...args), ms));
  return call;
}

/** `value` once it has stayed the same for `ms`. */
export function useDelayedValue<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  const set = useDelayedCall((next: T) => setSettled(() => next), ms);
  useEffect(() => set(value), [set, value]);
  return settled;
}
