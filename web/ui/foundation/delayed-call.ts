// Trailing-edge delayed calls for fields that write while the user types: every
// call restarts the wait and the function runs once, with the latest arguments,
// when the wait passes. A call still waiting when its component goes away still
// runs, and every waiting call runs at once when the page is hidden or left, so
// closing the window or reloading right after typing loses nothing.
import { useEffect, useRef, useState } from "react";

export type DelayedCall<A extends readonly unknown[]> = {
  (...args: A): void;
  /** Runs the waiting call now; nothing when none waits. */
  flush(): void;
  /** Drops the waiting call. */
  cancel(): void;
  pending(): boolean;
};

const waiting = new Set<{ flush(): void }>();
let pageHooksInstalled = false;

/** Runs every call of the page that still waits. */
export function flushPendingCalls(): void {
  for (const call of [...waiting]) call.flush();
}

function installPageHooks(): void {
  if (pageHooksInstalled || typeof window === "undefined") return;
  pageHooksInstalled = true;
  window.addEventListener("pagehide", flushPendingCalls);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushPendingCalls();
  });
}

export function createDelayedCall<A extends readonly unknown[]>(fn: (...args: A) => void, ms: number): DelayedCall<A> {
  installPageHooks();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest: A | null = null;
  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    waiting.delete(entry);
  };
  const entry = {
    flush() {
      const args = latest;
      stop();
      latest = null;
      if (args !== null) fn(...args);
    },
  };
  const call = (...args: A) => {
    latest = args;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(entry.flush, ms);
    waiting.add(entry);
  };
  return Object.assign(call, {
    flush: entry.flush,
    cancel: () => {
      stop();
      latest = null;
    },
    pending: () => latest !== null,
  });
}

/**
 * One delayed call for the component's life, running the latest `fn` given.
 * Unmounting leaves a waiting call to run.
 */
export function useDelayedCall<A extends readonly unknown[]>(fn: (...args: A) => void, ms: number): DelayedCall<A> {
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
